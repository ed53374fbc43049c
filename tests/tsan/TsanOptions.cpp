// The sanitizer's options are built into tests_tsan, so every run (ctest, a debugger, by hand)
// stops at the first report and uses the suppressions next to this file.
extern "C" const char* __tsan_default_options()
{
    return "halt_on_error=1 exitcode=66 second_deadlock_stack=1 history_size=7 suppressions=" PARVELA_TSAN_SUPPRESSIONS;
}
