// A peer we measure Kiravo against: DuckDB reads the capture with its CSV reader and counts
// the rising transitions with window functions, by the same rule as Kiravo: records numbered
// from 1 after the header, a transition at record i >= 5 when value[i-4] < lower,
// value[i-3] > lower and value[i] > upper. Prints one key=value line.
//
// usage: node duckdb_peer.mjs CAPTURE --form FORM [--threads N] [--upper 4] [--lower 1]
//                                    [--read-only]
// --read-only reads the file and sums the values, without the window: DuckDB runs a window
// with an empty OVER () on one thread, so this shows what its reader alone does on every core.
// FORM is a kiravo-gencapture form; it names the dialect (every form has one header line).
// DuckDB (npm @duckdb/node-api) is looked for in KIRAVO_BENCH_PEERS, where bench/compare.sh
// installs it; it is a benchmark peer only, never needed to build or test Kiravo.
import { createRequire } from 'node:module';
import { cpus } from 'node:os';
import { performance } from 'node:perf_hooks';

const peers = process.env.KIRAVO_BENCH_PEERS;
if (!peers) {
    console.error('duckdb_peer.mjs: set KIRAVO_BENCH_PEERS to the folder holding node_modules');
    process.exit(2);
}
const require = createRequire(`${peers}/`);
const { DuckDBInstance } = require('@duckdb/node-api');

const args = process.argv.slice(2);
const options = { form: 'plain', threads: String(cpus().length), upper: '4', lower: '1' };
let capture = null;
let readOnly = false;
for (let i = 0; i < args.length; ++i) {
    const name = args[i].startsWith('--') ? args[i].slice(2) : null;
    if (name === 'read-only') {
        readOnly = true;
    } else if (name && name in options && i + 1 < args.length) {
        options[name] = args[++i];
    } else if (!name && capture === null) {
        capture = args[i];
    } else {
        console.error(`duckdb_peer.mjs: unexpected argument "${args[i]}"`);
        process.exit(2);
    }
}
const upper = Number(options.upper);
const lower = Number(options.lower);
if (capture === null || !Number.isFinite(upper) || !Number.isFinite(lower)) {
    console.error('usage: node duckdb_peer.mjs CAPTURE --form FORM [--threads N] [--upper X] [--lower Y]');
    process.exit(2);
}

// The dialect of each form; the header line is skipped whole, as it has another field count.
const twoColumns = "{'time': 'DOUBLE', 'value': 'DOUBLE'}";
const dialects = {
    plain: `delim = ',', columns = ${twoColumns}`,
    fixed9: `delim = ',', columns = ${twoColumns}`,
    sci: `delim = ',', columns = ${twoColumns}`,
    spaced: `delim = ',', columns = ${twoColumns}`,
    quoted: `delim = ',', quote = '"', columns = ${twoColumns}`,
    repr: `delim = ',', columns = ${twoColumns}`,
    numpy: `delim = ',', columns = ${twoColumns}`,
    tab: `delim = '\t', columns = {'time': 'DOUBLE', 'value': 'DOUBLE', 'channel2': 'DOUBLE'}`,
    'semicolon-comma': `delim = ';', decimal_separator = ',', columns = ${twoColumns}`,
    savetxt: `delim = ' ', columns = ${twoColumns}`,
};
const dialect = dialects[options.form];
if (dialect === undefined) {
    console.error(`duckdb_peer.mjs: unknown form "${options.form}"`);
    process.exit(2);
}
const path = capture.replaceAll("'", "''");
// An empty OVER () keeps the file's row order (DuckDB guarantees it for window functions).
const source =
    `read_csv('${path}', header = false, skip = 1, auto_detect = false, ${dialect})`;
const windowQuery = `
    SELECT count(*) AS records,
           count(*) FILTER (WHERE i >= 5 AND v5 < ${lower} AND v4 > ${lower} AND value > ${upper})
               AS transitions
    FROM (SELECT row_number() OVER () AS i, value,
                 lag(value, 4) OVER () AS v5, lag(value, 3) OVER () AS v4
          FROM ${source})`;
const readQuery = `SELECT count(*) AS records, sum(value) AS total FROM ${source}`;
const query = readOnly ? readQuery : windowQuery;

const instance = await DuckDBInstance.create(':memory:', { threads: options.threads });
const connection = await instance.connect();
const start = performance.now();
let row;
try {
    row = (await connection.runAndReadAll(query)).getRows()[0];
} catch (error) {
    console.log(`duckdb error=${JSON.stringify(String(error.message).split('\n')[0])}`);
    process.exit(1);
}
const seconds = (performance.now() - start) / 1000;
const found = readOnly ? '–' : row[1];
console.log(`duckdb transitions=${found} records=${row[0]} seconds=${seconds.toFixed(6)} ` +
            `threads=${options.threads}`);
