// Command-line options: the start-up help/version check and the first-frame pass.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "console/cmdline_settings.h"
#include "core/constants.h"
#include "core/data.h"
#include "core/msg.h"
#include "core/os.h"
#include "io/io.h"

// [SECTION] Help screen

constexpr int kGVhelpWidth = 60;  // text columns inside the box

// Draws the box's outer edge. Positions 0 to 62 are used: a '+', 60 dashes, a '+' and the
// terminator, so the buffer has to grow along with kGVhelpWidth.
static void gvHelpBorder() {
  char line[kGVhelpWidth + 4];
  line[0] = '+';
  memset(line + 1, '-', kGVhelpWidth);
  line[kGVhelpWidth + 1] = '+';
  line[kGVhelpWidth + 2] = '\0';
  gvTermPrintf("%s\n", line);
}

static void gvHelpSeparator() {
  char line[kGVhelpWidth + 4];
  line[0] = '|';
  memset(line + 1, '-', kGVhelpWidth);
  line[kGVhelpWidth + 1] = '|';
  line[kGVhelpWidth + 2] = '\0';
  gvTermPrintf("%s\n", line);
}

// The width pads short text and the precision cuts long text, both at 60 columns, so the
// right-hand frame stays aligned whatever a page line holds.
static void gvHelpLine(const char* text) { gvTermPrintf("|%-*.*s|\n", kGVhelpWidth, kGVhelpWidth, text); }

static void gvHelpTitle(const char* text) {
  int len = (int)strlen(text);
  // Centres the text by splitting the free columns. The 33-character help title gets (60 - 33) / 2
  // = 13 spaces on the left, then a field of 47 that pads the other 14 on the right.
  int left = (kGVhelpWidth - len) / 2;
  // printf reads a negative width as left-justify with the positive width, so text over 60 columns
  // would gain padding and break the frame. With 0 it is cut at 60 instead.
  if (left < 0) left = 0;
  gvTermPrintf("|%*s%-*.*s|\n", left, "", kGVhelpWidth - left, kGVhelpWidth - left, text);
}

// Page text: "-" is a separator line, "" a blank framed line.
static void gvHelpLines(const char* const* lines, int count) {
  for (int i = 0; i < count; i++) {
    // The whole string is compared, so a text line that merely starts with a dash, such as the one
    // for "-f", still prints as text.
    if (strcmp(lines[i], "-") == 0) gvHelpSeparator();
    else gvHelpLine(lines[i]);
  }
}

static const char* const kGVhelpPage1[] = {
    "-",
    "",
    "?  or 'help' or '/?' to show (this) help menu",
    "-f  file(path) to load ex: -f vesk0001.csv",
    "-u  URL Browser record_id path",
    "    ex: -u http://127.0.0.1/vesk/query.php",
    "-p  UDP ports Tx followed by Rx ex: -p 9000 8000",
    "-o  OSC IP & ports: -o 192.168.0.11 9000 192.168.0.11 8000",
    "-n  any mapItem as CSV: 'mapPath,item,element,type,value'",
    "-v  display app version",
    "",
    "-",
    "multiple flags ex: vesk -f vesk0001.csv -o 0 9000 0 8000",
    "",
    "'-f' to load file vesk0001.csv",
    "'-o' with IP = 0 will autoset IP by listening to Rx port",
    "",
};

static const char* const kGVhelpPage2[] = {
    "'-f'  File name to load, can include file path.",
    "",
    "ex: vesk -f vesk0001.csv",
    "",
    "On startup will load file vesk0001.csv",
    "Can also specify multiple file types and relative paths.",
    "*future support for directory trees and *.* wildcards.",
    "",
    "ex: vesk -f map00001.jpg -f \"../usr/csv/*.*\"",
    "",
    "Any CSV of records is framed once loaded, with axes and",
    "a colour key: Home (or 'fit') frames the scene again,",
    "the ' key (or 'axes on|off') shows or hides axes and key.",
    "",
    "-",
    "'-u'  URL used for Browser Query to view by record_id",
    "",
    "URL points to a web service page generated per record_id",
    "Launches default browser with record_id of active node.",
    "",
    "ex: vesk -u http://127.0.0.1/vesk/query.php",
    "",
};

static const char* const kGVhelpPage3[] = {
    "'-p'  Ports to use for networking such as OSC over UDP",
    "",
    "ex: vesk -p 9000 8000",
    "",
    "Setup a bi-directional OSC connection with Tx port = 9000",
    "Autodetects Tx and Rx IP by listeing on Rx port = 8000",
    "*future support planned for additional protocols.",
    "",
    "-",
    "'-o'  OSC connection TxRx with both IP's and ports.",
    "",
    "uses 4 parameters: TxIP TxPort RxIP RxPort",
    "",
    "ex: vesk -o 192.168.0.11 9000 192.168.0.11 8000",
    "",
    "Can manually specify both pairs of TxRx IP and ports, or",
    "set IP = 0 to autodetect IP(s) by listening on Rx port.",
    "",
    "ex: vesk -o 0 9000 0 8000",
    "",
};

static const char* const kGVhelpPage4[] = {
    "'-n'  Any mapItem & value, formatted as CSV row in quotes.",
    "",
    "uses 5 parameters: mapPath item element type value",
    "",
    "ex: vesk -n gv_gl 1 fullscreen i 0",
    "",
    "Causes app to startup in a window, fullscreen = 0 for OFF",
    "Note that certain parameters need double quotes!",
    "",
    "ex: vesk -n gv_gl 1 clear_rgba ffff \"0.13,0.55,0.13,1.0\"",
    "",
    "Sets the background clear buffer color to a forest green.",
    "",
    "also see:",
    "",
    "veskglobals.csv for mapping global startup values.",
    "veskosc.csv for mapping data and commands to OSC Schema.",
    "",
};

constexpr int kGVkeyEsc = 27;

// Waits for any key; true when it was Esc (end of input counts as Esc).
static bool gvHelpWaitAnyKey() {
  int key = gvosReadKey();
  return key < 0 || key == kGVkeyEsc;
}

// Waits for Esc or Enter, ignoring other keys; true for Esc.
static bool gvHelpWaitEscOrEnter() {
  for (;;) {
    int key = gvosReadKey();
    // Ended input has to leave the loop as well, since no Enter or Esc can follow it.
    if (key < 0 || key == kGVkeyEsc) return true;
    if (key == '\n' || key == '\r') return false;
  }
}

// Works on real arrays only. Inside gvHelpLines the table is already a pointer, which is why the
// count is taken at the call and passed along.
#define GV_COUNT(a) (int)(sizeof(a) / sizeof((a)[0]))

// Shows the four pages in turn. Returns 1 as soon as Esc is pressed on any page, and 0 only for
// Enter on the last one, which lets start-up go on.
int gvHelpScreen() {
  gvTermPrintf("%s v%d.%d.%d\n", kGVappName, kGVversionMajor, kGVversionMinor, kGVversionPatch);
  gvTermWrite("\n");

  gvHelpBorder();
  gvHelpTitle("Vesk Console Help... DON'T PANIC!");
  gvHelpLines(kGVhelpPage1, GV_COUNT(kGVhelpPage1));
  gvHelpBorder();
  gvTermWrite("\n 'Esc' exits or 'space' continues... ");
  if (gvHelpWaitAnyKey()) return 1;

  gvTermWrite("\n");
  gvHelpBorder();
  gvHelpLines(kGVhelpPage2, GV_COUNT(kGVhelpPage2));
  gvHelpBorder();
  gvTermWrite("\n'Esc' exits or 'space' continues... ");
  if (gvHelpWaitAnyKey()) return 1;

  gvTermWrite("\n");
  gvHelpBorder();
  gvHelpLines(kGVhelpPage3, GV_COUNT(kGVhelpPage3));
  gvHelpBorder();
  gvTermWrite("\n'Esc' exits or 'space' continues... ");
  if (gvHelpWaitAnyKey()) return 1;

  gvTermWrite("\n");
  gvHelpBorder();
  gvHelpLines(kGVhelpPage4, GV_COUNT(kGVhelpPage4));
  gvHelpBorder();
  gvTermWrite(" - END HELP -\n");
  gvTermWrite("\n'Esc' exits or 'Enter' to Startup... ");
  // The last prompt decides between quitting and starting the application, so a stray key must not
  // answer it, unlike on the earlier pages.
  bool esc = gvHelpWaitEscOrEnter();
  gvTermWrite("\n");
  return esc ? 1 : 0;
}

// Matches whole words, while gvOptionType matches prefixes: "helpme" does not open the help here,
// yet the first-frame pass classes it as help.
static bool gvIsHelpArg(const char* a) {
  return strcmp(a, "?") == 0 || strcmp(a, "/?") == 0 || strcmp(a, "-?") == 0 || strcmp(a, "help") == 0;
}

// Looks at the first argument only, so "vesk -f a.csv -v" starts normally. It either ends the
// process or returns with argv untouched, and the same argument is met again by gvCommandLine.
void gvHelpCheck(char** argv) {
  if (!argv || !argv[0] || !argv[1]) return;
  const char* a = argv[1];
  if (strcmp(a, "-v") == 0) {
    gvTermPrintf("%s v%d.%d.%d\n", kGVappName, kGVversionMajor, kGVversionMinor, kGVversionPatch);
    fflush(stdout);
    exit(0);
  }
  if (gvIsHelpArg(a)) {
    if (gvHelpScreen() != 0) {
      fflush(stdout);
      exit(0);
    }
  }
}

// [SECTION] First-frame pass

enum {
  // These numbers appear in the "type" trace of gvCommandLine, so renumbering them changes that
  // output.
  kGVoptUnknown = 0,
  kGVoptMapItem = 1,  // -n
  kGVoptC = 2,        // -c
  kGVoptUrl = 3,      // -u
  kGVoptFile = 4,     // -f
  kGVoptPorts = 5,    // -p
  kGVoptOsc = 6,      // -o
  kGVoptHelp = 7,     // ?, /?, -?, help
  kGVoptVersion = 8,  // -v
};

// Options match on their leading characters: two for the dash options, one for "?", four for "help".
static int gvOptionType(const char* a) {
  // A lone "-" fails the second test and ends up as unknown.
  if (a[0] == '-' && a[1]) {
    switch (a[1]) {
      case 'n': return kGVoptMapItem;
      case 'c': return kGVoptC;
      case 'u': return kGVoptUrl;
      case 'f': return kGVoptFile;
      case 'p': return kGVoptPorts;
      case 'o': return kGVoptOsc;
      case 'v': return kGVoptVersion;
      case '?': return kGVoptHelp;
      default: return kGVoptUnknown;
    }
  }
  if (a[0] == '?') return kGVoptHelp;
  if (a[0] == '/' && a[1] == '?') return kGVoptHelp;
  if (strncmp(a, "help", 4) == 0) return kGVoptHelp;
  return kGVoptUnknown;
}

// Arguments after position i up to and including the first that begins with '-', or to the end.
static int gvCountParams(int argc, char** argv, int i) {
  int n = 0;
  for (int k = i + 1; k < argc; k++) {
    n++;
    // The dash argument is counted before stopping, so a last value may be negative: "-n gv_gl 1 x
    // f -5" counts 5, while "-n gv_gl 1 -f a.csv" counts 3.
    if (argv[k][0] == '-') break;
  }
  return n;
}

// Walks the arguments once. Each case moves i to the last parameter it consumes and the loop's own
// increment reaches the next option. The steps must agree with gvCommandLineSettings, or the two
// passes would read different arguments as options.
void gvCommandLine(GVdata* data, int argc, char** argv) {
  data = gvData(data);
  if (!argv) return;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (!a) break;
    int type = gvOptionType(a);
    gvTermPrintf(" c: %d  argv[%d]: %s\n  type %d\n", argc, i, a, type);
    bool hasNext = i + 1 < argc && argv[i + 1];
    switch (type) {
      case kGVoptMapItem:
        // Applied at start-up (gvCommandLineSettings); here its parameters are stepped over.
        if (hasNext && gvIsMapItemCsv(argv[i + 1])) {
          // The whole row is one argument, such as gv_gl,1,fullscreen,i,0, so one step covers it.
          i += 1;
          break;
        }
        if (!hasNext || argv[i + 1][0] == '-' || gvCountParams(argc, argv, i) < 5) {
          gvTermWrite("err 3231 - flag '-n' expects 5 parameters\n");
          // An argument starting with a dash is left in place, so in "-n -f a.csv" the file is
          // still opened after the error.
          if (!hasNext || argv[i + 1][0] == '-') break;
          i += 1;  // the map path; the rest are classified in turn
          break;
        }
        i += 5;
        break;
      case kGVoptC:
        if (!hasNext || argv[i + 1][0] == '-' || gvCountParams(argc, argv, i) < 2) {
          gvTermWrite("err 3231 - flag '-c' expects 2 parameters\n");
          // Too few parameters end the process here, whereas the other options report and carry
          // on.
          fflush(stdout);
          exit(0);
        }
        i += 2;
        break;
      case kGVoptUrl:
        if (!hasNext) {
          gvTermWrite("err 3238 - flag '-u' expects a URL parameter\n");
          break;
        }
        // Text longer than the field is truncated, and a later "-u" replaces an earlier one.
        if (data) snprintf(data->io.url, sizeof data->io.url, "%s", argv[i + 1]);
        i += 1;
        break;
      case kGVoptFile:
        if (!hasNext) {
          gvTermWrite("err 3238 - flag '-f' expects a file-path name\n");
          break;
        }
        // Files open in command-line order, one per "-f".
        gvFileOpen(data, argv[i + 1]);
        i += 1;
        break;
      case kGVoptPorts:  // applied at start-up, before the listeners (gvCommandLineSettings)
        // The step is fixed even when fewer arguments remain; i then passes argc and the loop
        // ends.
        i += 2;
        break;
      case kGVoptOsc:
        i += 4;
        break;
      case kGVoptHelp:
      // Only traced at this point, because gvHelpCheck acts on them at start-up.
      case kGVoptVersion:
        break;
      default:
        // Surplus values land here too: in "-p 9000 8000 7000" the 7000 is reported as an unknown
        // flag.
        gvTermPrintf("err 1010 - unknown console flag: %.32s\n", a);
        break;
    }
  }
}
