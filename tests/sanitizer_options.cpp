// The sanitizer settings every test program needs, so that it runs the same outside ctest: the
// product's allocation returns null on exhaustion, which the tests provoke with impossible sizes.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return "allocator_may_return_null=1:detect_leaks=1";
}
