// A peer we measure Kiravo against: Polars reads the capture with its CSV reader and counts
// the rising transitions by the same rule as Kiravo and the DuckDB peer: records numbered from
// 1 after the header, a transition at record i >= 5 when value[i-4] < lower,
// value[i-3] > lower and value[i] > upper. Prints one key=value line.
//
// usage: node polars_peer.mjs CAPTURE --form FORM [--upper 4] [--lower 1]
// The threads are Polars' own: POLARS_MAX_THREADS=1 in the environment for one thread.
// FORM is a kiravo-gencapture form; it names the dialect (every form has one header line).
// Polars (npm nodejs-polars, pinned by bench/compare.sh) is looked for in KIRAVO_BENCH_PEERS;
// it is a benchmark peer only, never needed to build or test Kiravo.
import { createRequire } from 'node:module';
import { performance } from 'node:perf_hooks';

const peers = process.env.KIRAVO_BENCH_PEERS;
if (!peers) {
    console.error('polars_peer.mjs: set KIRAVO_BENCH_PEERS to the folder holding node_modules');
    process.exit(2);
}
const require = createRequire(`${peers}/`);
const pl = require('nodejs-polars');

const args = process.argv.slice(2);
const options = { form: 'plain', upper: '4', lower: '1' };
let capture = null;
for (let i = 0; i < args.length; ++i) {
    const name = args[i].startsWith('--') ? args[i].slice(2) : null;
    if (name && name in options && i + 1 < args.length) {
        options[name] = args[++i];
    } else if (!name && capture === null) {
        capture = args[i];
    } else {
        console.error(`polars_peer.mjs: unexpected argument "${args[i]}"`);
        process.exit(2);
    }
}
const upper = Number(options.upper);
const lower = Number(options.lower);
if (capture === null || !Number.isFinite(upper) || !Number.isFinite(lower)) {
    console.error('usage: node polars_peer.mjs CAPTURE --form FORM [--upper X] [--lower Y]');
    process.exit(2);
}

const twoColumns = { time: pl.Float64, value: pl.Float64 };
const dialects = {
    plain: { sep: ',' },
    fixed9: { sep: ',' },
    sci: { sep: ',' },
    spaced: { sep: ',' },
    quoted: { sep: ',', quoteChar: '"' },
    repr: { sep: ',' },
    numpy: { sep: ',' },
    tab: { sep: '\t', schema: { time: pl.Float64, value: pl.Float64, channel2: pl.Float64 } },
    'semicolon-comma': { sep: ';', decimalComma: true },
    savetxt: { sep: ' ' },
};
const dialect = dialects[options.form];
if (dialect === undefined) {
    console.error(`polars_peer.mjs: unknown form "${options.form}"`);
    process.exit(2);
}

const start = performance.now();
let row;
try {
    const frame = pl.scanCSV(capture, {
        hasHeader: false, skipRows: 1, schema: twoColumns, ...dialect,
    });
    const value = pl.col('value');
    const rises = value.shift(4).lt(lower).and(value.shift(3).gt(lower)).and(value.gt(upper));
    const result = await frame
        .select(value.count().alias('records'), rises.sum().alias('transitions')).collect();
    row = result.toRecords()[0];
} catch (error) {
    console.log(`polars error=${JSON.stringify(String(error.message).split('\n')[0])}`);
    process.exit(1);
}
const seconds = (performance.now() - start) / 1000;
console.log(`polars transitions=${row.transitions} records=${row.records} ` +
            `seconds=${seconds.toFixed(6)} threads=${process.env.POLARS_MAX_THREADS ?? 'all'}`);
