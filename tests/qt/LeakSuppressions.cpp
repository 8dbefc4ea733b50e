// Memory that the system's font configuration library keeps for the life of the process is not a
// leak of ours; LeakSanitizer reads this list in sanitizer builds and ignores it elsewhere.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
