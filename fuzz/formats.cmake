# The formats with a fuzz target of their own: fuzz/fuzz_<format>.cpp, its kept corpus in
# fuzz/corpus/<format>/ (replayed by make test as FuzzCorpus.<format>).
set(PROCBENCH_FORMAT_FUZZERS tiff webp avif heif ico pnm tga)
