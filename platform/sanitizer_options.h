#pragma once
// What every program of an address-sanitized build tells the sanitizer
// runtime through __asan_default_options (options in the environment still
// apply on top; orv_test gives every test the same through its environment,
// cmake/OrvHelpers.cmake).
//
// intercept_tls_get_addr=0: WebKit and the libraries it brings are loaded
// while the program runs, so their thread-local blocks are allocated on the
// heap at a thread's first use. The runtime's record of such blocks guesses
// a block's bounds from a header it expects just before blocks that start
// 16 bytes into a page; on this C library the block is a plain heap block,
// those bytes are the allocator's own chunk header, and the leak checker
// then scans a range that is not mapped and dies (signal 11 in its tracer)
// at the end of every program that showed a page. Without the record the
// blocks are still scanned: they are heap blocks reached from the thread's
// vector of blocks. Leaving the record off can only add leak reports, never
// hide one.
#define ORV_ASAN_DEFAULT_OPTIONS "intercept_tls_get_addr=0"
