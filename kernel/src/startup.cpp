// Start-up of zandcore (startup.h).
#include "kernel/src/startup.h"

#include <arpa/inet.h>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>

#include "crt/crtenv.h"
#include "crt/screen.h"
#include "crt/screeninit.h"
#include "crt/tt.h"
#include "kernel/src/area.h"
#include "kernel/src/errors.h"
#include "kernel/src/exec.h"
#include "kernel/src/heap.h"
#include "kernel/src/hooks.h"
#include "base/instdir.h"
#include "base/keywords.h"
#include "kernel/src/segment.h"
#include "kernel/src/subsys.h"
#include "kernel/src/terminate.h"
#include "base/trace.h"
#include "kernel/src/zd.h"
#include "platform/fs.h"
#include "math/src/mathlayer.h"
#include "kernel/src/crtlink.h"

#ifndef ZAND_VERSION
// Takes the interpreter from its command line to a running program. zandcore_main sets defaults in
// zd and zd_opts, lets parse_options change them, opens the log, record and playback files and
// then sets up the subsystems in a fixed order through zd_call. Without a program name, control
// passes to the idle hook. Otherwise the program is loaded under a recovery point of its own, and
// run_main_program keeps re-entering the execution loop, with errors coming back to it as thrown
// ZdJump objects.
#define ZAND_VERSION "0.1"
#endif


namespace {

// Rows of the option table may share a code, as -quiet and -nb do with O_QUIET.
enum OptCode {
  O_RECORD = 1,
  O_PLAY = 2,
  O_BACKGROUND = 3,
  O_FOREGROUND = 4,
  O_DEBUG = 5,
  O_ANALYSE = 6,
  O_PAUSE = 7,
  O_STATUS = 8,
  O_TRACE = 9,
  O_OWNID = 10,
  O_TASKID = 11,
  O_SFA = 12,
  O_MAINT = 13,
  O_MEMORY = 14,
  O_WZ3 = 15,
  O_RDEBUG = 16,
  O_RCONNECT = 17,
  O_RFD = 18,
  O_LOG = 19,
  O_NOASYNC = 20,
  O_QUIET = 21,
  O_ZAND = 22,
  O_DLG = 23,
};

struct OptionRow {
  const char *name;
  int minimum;  // characters that must match, the leading "-" included
  int code;
};

// Searched in this order.
const OptionRow options[] = {
    {"-pause", 3, O_PAUSE},     {"-rconnect", 4, O_RCONNECT}, {"-rfd", 4, O_RFD},
    {"-rdebug", 3, O_RDEBUG},   {"-record", 2, O_RECORD},     {"-play", 2, O_PLAY},
    {"-background", 2, O_BACKGROUND}, {"-foreground", 2, O_FOREGROUND}, {"-dlg", 4, O_DLG},
    {"-debug", 2, O_DEBUG},     {"-analyse", 2, O_ANALYSE},   {"-status", 3, O_STATUS},
    {"-ownid", 6, O_OWNID},     {"-taskid", 7, O_TASKID},     {"-trace", 2, O_TRACE},
    {"-sfa", 4, O_SFA},         {"-memory", 4, O_MEMORY},     {"-maint", 2, O_MAINT},
    {"-wz3", 4, O_WZ3},         {"-log", 4, O_LOG},           {"-noasync", 8, O_NOASYNC},
    {"-quiet", 2, O_QUIET},     {"-nb", 3, O_QUIET},          {"-zand", 5, O_ZAND},
};

const char *const usage_lines[] = {
    "usage: zandcore [options] [program]",
    "options:",
    " -help           = Show usage (this list)",
    " -r[ecord] file  = record user action",
    " -p[lay] file    = playback recorded user action",
    " -b[ackground]   = force background processing",
    " -t[race][level] = trace execution on stderr",
    "              0  = trace lines (default)",
    "              1  = trace explicit assignments",
    "              2  = trace all assignments",
    " -taskid taskid  = set taskid",
    " -sfa            = activate SFA processing",
    " -m[aint] pswd   = activate maintenance mode",
    " -rdebug         = activate remote debugging support",
    " -nb|-q[uiet]    = suppress banner",
};

void banner() {
  std::printf("ZANDCORE - QV Zandrel BASIC interpreter, version %s\n", ZAND_VERSION);
  std::fflush(stdout);
}

// The format must hold exactly one %s, which receives PROGNAME. The function does not return, so
// callers need no code after it.
[[noreturn]] void option_error(const char *format) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::fprintf(stderr, format, PROGNAME);
#pragma GCC diagnostic pop
  std::exit(2);
}

// A whole decimal number (an optional sign, then digits only).
bool numeric(const char *text, long *out) {
  if (!text || !*text) return false;
  errno = 0;
  char *end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (errno || *end != 0 || end == text) return false;
  // Where long has 64 bits, strtol accepts more than an int32_t holds; this check lets callers
  // narrow the result without losing digits.
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *out = v;
  return true;
}

// "a.b.c.d:port" with a non-zero 16-bit port.
bool parse_rdebug_addr(const char *text) {
  const char *colon = std::strrchr(text, ':');
  if (!colon || colon == text) return false;
  std::string host(text, colon - text);
  in_addr addr{};
  // Only a dotted address passes, since inet_pton looks up no host names. zd_opts is written after
  // the last check, so a refused text leaves it unchanged.
  if (inet_pton(AF_INET, host.c_str(), &addr) != 1) return false;
  long port;
  if (!numeric(colon + 1, &port) || port <= 0 || port > 65535) return false;
  zd_opts.rdebug_addr = ntohl(addr.s_addr);
  zd_opts.rdebug_port = static_cast<uint16_t>(port);
  return true;
}

// The file names are only noted during parsing, because whether a recording is opened depends on
// the terminal flags that later options may still change.
const char *record_name_;
const char *play_name_;

// Compares just the first `minimum` characters, so the order of the table and the minimums decide
// together. "-taskid" reaches its own row before "-trace", but "-task" is shorter than that row's
// 7 characters and falls through to "-trace", whose minimum is 2.
const OptionRow *match_option(const char *arg) {
  size_t alen = std::strlen(arg);
  for (const OptionRow &row : options) {
    if (alen < static_cast<size_t>(row.minimum)) continue;
    if (std::strncmp(row.name, arg, row.minimum) == 0) return &row;
  }
  return nullptr;
}

// Parses the options; returns the index of the first argument that is not
// an option.
int parse_options(int argc, char **argv) {
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const char *arg = argv[i];
    const OptionRow *row = match_option(arg);
    if (!row) {
      std::fprintf(stderr, "unknown option: %s\n", arg);
      std::exit(2);
    }
    // The attached value starts where the argument stops agreeing with the full option name. For
    // "-t2" the common part is "-t" and for "-trace2" it is "-trace"; both leave "2".
    size_t common = 0;
    while (row->name[common] && row->name[common] == arg[common]) ++common;
    const char *attached = arg + common;

    // A value attached, or else the next argument when it exists and does
    // not begin with "-".
    auto value = [&](const char *missing) -> const char * {
      if (*attached) return attached;
      // Taking the next argument advances the index of the enclosing loop, so that the value is
      // not parsed again as an option or taken for the program name.
      if (i + 1 < argc && argv[i + 1][0] != '-') return argv[++i];
      option_error(missing);
    };
    // Always the next argument.
    auto next = [&](const char *missing) -> const char * {
      // Unlike value, this ignores attached text and accepts an argument that begins with "-".
      if (i + 1 < argc) return argv[++i];
      option_error(missing);
    };
    long n;
    switch (row->code) {
      case O_PAUSE: {
        const char *v = value("%s: pause: bad or missing line number\n");
        if (!numeric(v, &n) || n == 0) option_error("%s: pause: bad line number\n");
        zd.pause_line = static_cast<int32_t>(n);
        break;
      }
      case O_RCONNECT: {
        const char *v = next("%s: bad or missing rdebug addr\n");
        if (!parse_rdebug_addr(v)) option_error("%s: bad rdebug addr\n");
        zd.rdebug = 3;
        break;
      }
      case O_RFD: {
        const char *v = next("%s: bad or missing rdebug fd\n");
        if (!numeric(v, &n) || n < 1) option_error("%s: bad rdebug fd\n");
        zd_opts.rdebug_fd = static_cast<int>(n);
        zd.rdebug = 2;
        break;
      }
      case O_RDEBUG: zd.rdebug = 1; break;
      case O_RECORD: {
        const char *v = value("%s: bad or missing record filename\n");
        record_name_ = v;
        break;
      }
      case O_PLAY: {
        const char *v = value("%s: bad or missing playback filename\n");
        play_name_ = v;
        break;
      }
      case O_BACKGROUND:
        zd_opts.background = 1;
        // Overrides what isatty reported before the parsing. When both -background and -foreground
        // are given, the later one decides these flags.
        zd.stdin_tty = zd.stdout_tty = 0;
        break;
      case O_FOREGROUND:
        zd_opts.foreground = 1;
        zd.stdin_tty = zd.stdout_tty = 1;
        break;
      case O_DLG: {
        const char *v = next("%s: bad or missing dialog server\n");
        if (!*v) option_error("%s: bad dialog server\n");
        zd_opts.dlg_server = v;
        break;
      }
      case O_DEBUG: zd_opts.debug_flags = value("%s: bad or missing debug flags\n"); break;
      case O_ANALYSE:
        if (!*attached) {
          zd.analyse = 1;
        } else {
          if (!numeric(attached, &n)) option_error("%s: bad analyse level\n");
          // Stored one higher than given, so that 0 can mean off: a bare -analyse and -analyse0
          // both store 1, and -analyse2 stores 3.
          zd.analyse = static_cast<int>(n) + 1;
        }
        break;
      case O_STATUS: zd.status = 1; break;
      case O_OWNID: {
        const char *v = value("%s: bad or missing ownid\n");
        if (!numeric(v, &n) || n == 0) option_error("%s: bad ownid\n");
        zd.ownid = static_cast<int32_t>(n);
        break;
      }
      case O_TASKID: {
        const char *v = value("%s: bad or missing taskid\n");
        if (!numeric(v, &n) || n < 1) option_error("%s: bad taskid\n");
        zd.taskid = static_cast<int32_t>(n);
        zd_opts.taskid_given = 1;
        break;
      }
      case O_TRACE:
        // The level has to be attached. In "-t 2" the option stands alone and stores 1, and "2"
        // ends the option list as the program name; "-t2" stores 3.
        if (!*attached) {
          zd.trace = 1;
        } else {
          if (!numeric(attached, &n) || n < 0 || n > 1000) option_error("%s: bad trace level\n");
          zd.trace = static_cast<int>(n) + 1;
        }
        break;
      case O_SFA: zd.sfa = 1; break;
      case O_MEMORY: break;  // in the table, with no effect
      case O_MAINT: zd_opts.maint = value("%s: bad or missing maintenance password\n"); break;
      case O_WZ3: zd_opts.wz3 = 1; break;
      case O_LOG: {
        const char *v = next("%s: bad or missing logfile\n");
        if (!*v) option_error("%s: bad logfile\n");
        zd_opts.log_file = v;
        break;
      }
      case O_NOASYNC: zd_opts.noasync = 1; break;
      case O_QUIET: zd.quiet = 1; break;
      case O_ZAND: {
        const char *v = next("%s: bad or missing zand fd\n");
        if (!numeric(v, &n) || n < 0 || n > 255) option_error("%s: bad zand fd\n");
        zd_opts.zand_fd = static_cast<int>(n);
        break;
      }
    }
  }
  return i;
}

}  // namespace

void show_usage() {
  banner();
  for (const char *line : usage_lines) std::printf("%s\n", line);
  std::printf("\n");
  std::fflush(stdout);
}

namespace {

// The new-handler once the start-up is complete: the screen's unseen history
// makes room, and when there is none the allocation fails (std::bad_alloc,
// error 2 of the statement that asked).
void memory_short() {
  // operator new calls its handler again after each failed try. Returning is therefore right only
  // when some memory was released; otherwise the exception is what ends the repetition.
  if (crt_drop_history() == 0) throw std::bad_alloc();
}

[[noreturn]] void setup_failure(const char *text) {
  std::fputs(text, stderr);
  std::exit(1);
}

// Prepares the main segment for a run: prerun, the first line, no DATA.
void prepare_main() {
  zd_call(ZR_PRERUN);
  zd.dataptr = nullptr;
  zd.datachr = nullptr;
  zd.nextline = zd.code;
}

}  // namespace

void run_main_program() {
  // Two targets are served here. A jump to zd.run_jmp goes straight back into exec_loop, while a
  // jump to top, or a plain return of exec_loop, first passes through sys_call(TC_ERROR). A jump
  // to another target is passed outward.
  RecoveryPoint top{"program level", 0};
  bool first = true;
  for (;;) {
    try {
      zd_detail::Arm a1(top), a2(zd.run_jmp);
      // Set again on each turn, as the code that ran may have aimed them elsewhere. On the first
      // turn this also replaces the pointers to the recovery point used for loading.
      zd.outer_jmp = &top;
      zd.stmt_jmp = &top;
      zd.loop_jmp = &zd.run_jmp;
      // The preparation runs inside the try, so a jump raised by it finds its target armed. The
      // flag is cleared first, so that such a jump does not cause a second preparation.
      if (first) {
        first = false;
        prepare_main();
      }
      exec_loop();
    } catch (const ZdJump &j) {
      if (j.target == &zd.run_jmp) continue;
      if (j.target != &top) throw;
    }
    sys_call(TC_ERROR);
  }
}

void zandcore_main(int argc, char **argv) {
  // Until the start-up is complete an allocation that fails ends the
  // process as a heap that cannot be had does (afterwards the statement
  // that asked reports error 2).
  std::set_new_handler(memory_panic);
  debug_set_file(stderr);
  // Recognised as the first argument only; further on, "-help" matches no row of the table and is
  // reported as unknown.
  if (argc > 1 && std::strcmp(argv[1], "-help") == 0) {
    show_usage();
    std::exit(2);
  }

  init_message_defaults();
  math_set_raise_hook(raise_error);
  // Has to precede the zd_call lines below, because this is where areas register their routines,
  // as install_sfa does for ZR_SFA_ALLOC.
  if (install_areas() != 0) {
    std::fprintf(stderr, "%s: the interpreter's areas did not install\n", PROGNAME);
    std::exit(1);
  }
  // Asked before the options are parsed, so that -background and -foreground can override the
  // answer.
  zd.stdin_tty = isatty(STDIN_FILENO);
  zd.stdout_tty = isatty(STDOUT_FILENO);
  zd_opts = ZdOptions{};
  // Descriptor 0 is a valid value of -zand, so "not given" needs a negative number.
  zd_opts.zand_fd = -1;
  zd.pause_line = -1;

  int first_arg = parse_options(argc, argv);

  if (zd_opts.log_file) {
    // Reopening keeps the same stream object, so the debug output set to stderr above follows into
    // the log. A failure exits without a message because stderr is already closed by then.
    if (!std::freopen(zd_opts.log_file, "a", stderr)) std::exit(1);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
  }
  if (zd_opts.debug_flags) debug_set_flags(zd_opts.debug_flags);
  if (argc - first_arg > 1) {
    std::fprintf(stderr, "%s: unexpected arguments\n", PROGNAME);
    std::exit(2);
  }
  const char *program = first_arg < argc ? argv[first_arg] : nullptr;

  // With either side not counted as a terminal the record name is ignored without a message, for
  // instance after -background.
  if (record_name_ && zd.stdin_tty && zd.stdout_tty) {
    zd_opts.record = std::fopen(record_name_, "wb");
    if (!zd_opts.record) {
      std::fprintf(stderr, "%s\n", std::strerror(errno));
      std::fprintf(stderr, "%s: unable to open record file\n", PROGNAME);
      std::exit(1);
    }
  }
  if (play_name_) {
    zd_opts.play = fs::open_stream(play_name_);  // a regular file only: a pipe would hold the start
    if (!zd_opts.play) {
      std::fprintf(stderr, "%s\n", std::strerror(errno));
      std::fprintf(stderr, "%s: unable to open playback file\n", PROGNAME);
      std::exit(1);
    }
    // Played input replaces the keyboard. This is cleared after the test for recording, so one run
    // can play and record at once.
    zd.stdin_tty = 0;
  }

  link_terminal_env();
  crt_env.noasync = zd_opts.noasync != 0;
  if (zd_opts.record) tt_set_record(zd_opts.record);
  if (zd_opts.play) tt_set_play(zd_opts.play);

  // Redirected output or tracing brings the banner out on its own. On a terminal it is left out
  // when a task id or a playback file is given: "-taskid 7" prints none, "-taskid 7 -t" does.
  if (!zd.quiet &&
      (!zd.stdout_tty || zd.trace || (!zd_opts.taskid_given && !zd_opts.play && zd.stdin_tty)))
    banner();

  if (zd_call(ZR_READ_CONFIG)) {
    std::fprintf(stderr, "%s: Unable to read config\n", PROGNAME);
    std::exit(1);
  }

  // The process id serves as the task id when none was given.
  if (!zd_opts.taskid_given) zd.taskid = static_cast<int32_t>(getpid());
  if (zd_call(ZR_ASYNC_SETUP)) setup_failure("Unable to setup async subsystem\n");

  if (zd.rdebug) {
    if (zd_call(ZR_RDEBUG_INIT, zd.rdebug)) setup_failure("Unable to initialize remote debug support\n");
    // Result 1 is reported as a socket failure and any other non-zero result as a failed attach;
    // setup_failure does not return, so these cases need no break.
    switch (zd_call(ZR_RDEBUG_OPEN, zd.rdebug)) {
      case 0: break;
      case 1: setup_failure("Unable to create remote debug socket\n");
      default: setup_failure("Unable to attach debugger\n");
    }
  }

  zd_clear_state();
  zd_call(ZR_CLEAR_FILES);

  zd_call(ZR_DB_SETUP);
  zd_call(ZR_DEVICE_SETUP, zd.stdout_tty);
  init_heap();
  keywords_init();

  std::memset(&zd.intr, 0, sizeof zd.intr);
  zd.disable_flag = 0;
  zd_call(ZR_EVENT_CLEAR);
  // The table must exist before the program is loaded: without it sfa_file_ok returns 0 and
  // sfa_attach gives a segment no counters.
  if (zd.sfa && zd_call(ZR_SFA_ALLOC)) {
    std::fprintf(stderr, "%s\n", std::strerror(ENOMEM));
    setup_failure("Unable to allocate SFA globals\n");
  }

  const char *terminfo = std::getenv("TERMINFO");
  // A value set by the user stays. The overwrite argument is 1 because a variable that is present
  // but empty must be replaced too.
  if (!terminfo || !*terminfo) setenv("TERMINFO", get_terminfo_dir(), 1);

  const char *lang_env = std::getenv("LANG");
  // Copied into a string because the setenv calls below may invalidate the pointer that getenv
  // returned.
  std::string lang = lang_env ? lang_env : "C";
  crt_keep_ctype(lang.c_str());
  // LANG is "C" only while the screen and terminal are set up, then gets its former value back. If
  // it was not set at all, it is "C" from here on.
  setenv("LANG", "C", 1);
  screen_init();
  zd_call(ZR_TERMINAL_SETUP, zd.stdout_tty);
  setenv("LANG", lang.c_str(), 1);
  // LC_ALL includes the character type, so this undoes the earlier crt_keep_ctype and the call has
  // to be repeated afterwards.
  std::setlocale(LC_ALL, "C");
  std::setlocale(LC_COLLATE, "C");
  crt_keep_ctype(lang.c_str());  // the terminal's encoding for drawing

  if (zd_call(ZR_TIO_SETUP)) fatal_exit("Unable to setup TIO subsystem");
  zd_call(ZR_KEY_POLLING, 1);
  if (zd_call(ZR_SIGNAL_SETUP)) fatal_exit("Unable to setup SIGNAL subsystem");
  if (zd_call(ZR_DLL_SETUP)) fatal_exit("Unable to setup DLL subsystem");
  if (zd_call(ZR_DIALOG_SETUP)) fatal_exit("Unable to setup DIALOG subsystem");
  if (zd_opts.dlg_server && zd_call(ZR_DIALOG_CONNECT))
    fatal_exit("Unable to connect to dialog server");

  zd_hooks.free_memory = crt_drop_history;
  std::set_new_handler(memory_short);
  if (!program) {
    zd.interactive = 1;
    // Turns profiling off for an interactive session even when -sfa was given, since sfa_file_ok
    // tests this flag.
    zd.sfa = 0;
    if (zd_hooks.restart_idle) {
      // Not expected to come back; a return is treated as an internal failure.
      zd_hooks.restart_idle();
      ZD_FAIL("restart_idle returned");
    }
    fatal_exit("no command loop in this build");
  }

  zd.interactive = 0;
  std::string name = program;
  // The extension is dropped in either case of letters, so "demo.prog" and "demo" both load as
  // "demo".
  if (name.size() >= 5 && strcasecmp(name.c_str() + name.size() - 5, ".PROG") == 0)
    name.resize(name.size() - 5);

  RecoveryPoint load{"initial load", 0};
  zd.outer_jmp = zd.stmt_jmp = &load;
  int value = 0;
  // A result code is turned into a raised error inside the guard, so a loader that returns a code
  // and one that raises by itself end in the same message. Without a load hook the result is
  // E_NO_FILE.
  bool failed = guarded(load, value, [&] {
    int r = zd_hooks.load_program ? zd_hooks.load_program(name.c_str()) : E_NO_FILE;
    if (r) raise_error(r);
  });
  if (failed) fatal_exit("Unable to load initial program");

  zd.run_state = 1;
  zd.env = nullptr;
  zd.line_no = 0;
  // Stays null only until prepare_main points it at the first line of the current code.
  zd.nextline = nullptr;
  run_main_program();
}
