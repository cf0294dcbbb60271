// Linked into every program of the sanitizer build (-DTARNEL_SANITIZE=ON), so that the programs
// carry these settings whoever starts them: the whole-program tests start tarnel with an
// environment of their own, which no ASAN_OPTIONS or LSAN_OPTIONS reaches.
//
// fontconfig keeps caches that it never frees; with a real X server Qt loads the fonts through
// it, and LeakSanitizer would list those blocks at every exit. Nothing of Tarnel or of Qt itself
// is suppressed.

extern "C" const char *__lsan_default_suppressions();

extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
