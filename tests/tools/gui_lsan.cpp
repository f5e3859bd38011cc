// The GUI tests under LeakSanitizer: what the system's GUI libraries keep
// until the process ends (font caches, type registrations) is not this
// project's leak.  Nothing of the project's own code is suppressed.
extern "C" const char *__lsan_default_suppressions() {
  return "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libfontconfig.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libpangocairo-1.0.so\n"
         "leak:libcairo.so\n"
         "leak:libX11.so\n"
         "leak:libdbus-1.so\n";
}
