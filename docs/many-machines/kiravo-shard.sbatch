#!/bin/bash
#SBATCH --job-name=kiravo
#SBATCH --array=0-15
#SBATCH --cpus-per-task=8
#SBATCH --output=kiravo-%A_%a.log
# One shard of the captures per task of a Slurm job array: every SLURM_ARRAY_TASK_COUNT-th name
# of captures.list (NUL-separated, from find ... -print0), starting at the task's own. Each task
# writes its own summary and JUnit report; its exit status is kiravo-cli's (0, 1 or 3).
sed -z -n "$((SLURM_ARRAY_TASK_ID + 1))~${SLURM_ARRAY_TASK_COUNT}p" captures.list |
    kiravo-cli --files-from - --null --recipe stand.json --threads "${SLURM_CPUS_PER_TASK:-1}" \
        --summary "summary-$SLURM_ARRAY_TASK_ID.csv" --junit "junit-$SLURM_ARRAY_TASK_ID.xml"
