/*
 * Turns qrsend's command line into SenderOptions. getopt_long hands back file operands in their
 * place among the options, so each file takes the labels and fault set before it: type and variant
 * stay for all later files, while name and fault hold for the next file only. --list adds files
 * from a tab-separated list, and every label is completed and checked by complete_label. After the
 * scan, a recording needs a capture and no files, and a send needs files and no name or fault left
 * over.
 */
#include <getopt.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "command_line/version.h"
#include "tools/sender.h"

static const char USAGE[] =
    "usage: qrsend [options] [[file options] FILE]...\n"
    "Frames files into the broadcast stream and sends it down a line.\n"
    "\n"
    "Line:\n"
    "  -o, --to DEST          - (standard output, the default), a file path, file:PATH,\n"
    "                         a tty path, pty[:LINK] (a new pty; LINK links to the side\n"
    "                         a receiver opens), tcp:HOST:PORT (listen, as a serial\n"
    "                         server does; port 0 picks one), tcp-connect:HOST:PORT\n"
    "  -b, --baud RATE        pace the stream at RATE baud, 10 bits a byte (0: unpaced)\n"
    "      --flow MODE        auto (RTS/CTS when the line has modem wires), rtscts, none\n"
    "      --start-delay MS   wait MS after the far end is there before sending\n"
    "      --ready-file PATH  wait until PATH holds the ready text before sending\n"
    "      --ready-text TEXT  the text to wait for (default \"Quarnel Started\")\n"
    "      --capture PATH     also write the stream to PATH, for replay:PATH\n"
    "      --hold             keep the line open after the last byte until the far end\n"
    "                         hangs up (always so for a pty)\n"
    "      --record SOURCE    instead of sending, copy what arrives on SOURCE (a tty path,\n"
    "                         pty[:LINK], tcp:HOST:PORT, tcp-connect:HOST:PORT) into the\n"
    "                         --capture file, until a stop signal or the far end hangs up\n"
    "      --record-bytes N   ... or N bytes have come\n"
    "      --record-seconds S ... or S seconds have passed\n"
    "\n"
    "File options (apply to the files that follow):\n"
    "  -t, --type TYPE        type code, 4 characters (default: the file's extension)\n"
    "  -v, --variant CODE     second code, 4 characters (default NONE)\n"
    "  -n, --name NAME        name of the next file, 16 characters (default: its file name)\n"
    "      --inject FAULT     fault of the next file\n"
    "      --list PATH        files listed one a line: TYPE<TAB>CODE<TAB>NAME<TAB>PATH[<TAB>FAULT]\n"
    "\n"
    "Stream:\n"
    "      --repeat N         send the files N times (0: until stopped or hung up)\n"
    "      --gap MS           idle time between files\n"
    "      --noise MIN[-MAX]  random bytes between files\n"
    "      --lead N           random bytes before the first file\n"
    "      --tail N           filler bytes after the last file, one every --tail-gap MS (20)\n"
    "      --fault KIND=RATE  give this share of the files the fault KIND; all=RATE\n"
    "                         spreads RATE over every fault\n"
    "      --blank-length     write lengths with leading blanks instead of zeros\n"
    "      --seed N           seed of the noise and fault choices (default: the clock)\n"
    "      --manifest PATH    where the manifest goes (default standard output, or\n"
    "                         standard error when the stream goes to standard output)\n"
    "\n"
    "  -h, --help             show this help and end\n"
    "  -V, --version          show the version and end\n"
    "\n"
    "Faults: missing-footprint wrong-kind other-name other-length truncated-body\n"
    "        oversize-length\n";

// Codes from 256 up leave every single character free for the short options.
enum LongOnly {
  OPT_FLOW = 256, OPT_START_DELAY, OPT_READY_FILE, OPT_READY_TEXT, OPT_CAPTURE, OPT_HOLD, OPT_INJECT,
  OPT_LIST, OPT_REPEAT, OPT_GAP, OPT_NOISE, OPT_LEAD, OPT_TAIL, OPT_TAIL_GAP, OPT_FAULT, OPT_BLANK_LENGTH,
  OPT_SEED, OPT_MANIFEST, OPT_RECORD, OPT_RECORD_BYTES, OPT_RECORD_SECONDS,
};

// The last field is what getopt_long returns for each option; the all-null entry ends the table.
static const option LONG_OPTIONS[] = {
    {"to", required_argument, nullptr, 'o'},
    {"baud", required_argument, nullptr, 'b'},
    {"type", required_argument, nullptr, 't'},
    {"variant", required_argument, nullptr, 'v'},
    {"name", required_argument, nullptr, 'n'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"flow", required_argument, nullptr, OPT_FLOW},
    {"start-delay", required_argument, nullptr, OPT_START_DELAY},
    {"ready-file", required_argument, nullptr, OPT_READY_FILE},
    {"ready-text", required_argument, nullptr, OPT_READY_TEXT},
    {"capture", required_argument, nullptr, OPT_CAPTURE},
    {"hold", no_argument, nullptr, OPT_HOLD},
    {"inject", required_argument, nullptr, OPT_INJECT},
    {"list", required_argument, nullptr, OPT_LIST},
    {"repeat", required_argument, nullptr, OPT_REPEAT},
    {"gap", required_argument, nullptr, OPT_GAP},
    {"noise", required_argument, nullptr, OPT_NOISE},
    {"lead", required_argument, nullptr, OPT_LEAD},
    {"tail", required_argument, nullptr, OPT_TAIL},
    {"tail-gap", required_argument, nullptr, OPT_TAIL_GAP},
    {"fault", required_argument, nullptr, OPT_FAULT},
    {"blank-length", no_argument, nullptr, OPT_BLANK_LENGTH},
    {"seed", required_argument, nullptr, OPT_SEED},
    {"manifest", required_argument, nullptr, OPT_MANIFEST},
    {"record", required_argument, nullptr, OPT_RECORD},
    {"record-bytes", required_argument, nullptr, OPT_RECORD_BYTES},
    {"record-seconds", required_argument, nullptr, OPT_RECORD_SECONDS},
    {nullptr, 0, nullptr, 0},
};

static bool to_number(const char* text, uint64_t& value) {
  // A leading digit is required because strtoull would also take leading blanks and a minus sign,
  // which wraps, and an empty text would end at once and pass as 0.
  if (text == nullptr || !std::isdigit(static_cast<unsigned char>(*text))) return false;
  char* end = nullptr;
  value = std::strtoull(text, &end, 10);
  return *end == '\0';
}

static bool to_u32(const char* text, uint32_t& value) {
  uint64_t wide;
  // Anything above UINT32_MAX is refused rather than cut down to 32 bits.
  if (!to_number(text, wide) || wide > UINT32_MAX) return false;
  value = static_cast<uint32_t>(wide);
  return true;
}

bool complete_label(const std::string& path, FrameLabel& label, std::string& error) {
  const size_t slash = path.rfind('/');
  // Only the part after the last slash counts: "in/report.txt" gives the name "report.txt" and the
  // type "TXT".
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // Cut to 16 characters, so a name taken from the file never fails the width check below.
  if (label.name.empty()) label.name = base.substr(0, 16);
  if (label.variant.empty()) label.variant = "NONE";
  if (label.type.empty()) {
    const size_t dot = base.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : base.substr(dot + 1);
    // No dot, a trailing dot or a longer extension leaves no type: "notes" and "notes.markdown"
    // need --type, while "photo.jpeg" gives "JPEG".
    if (extension.empty() || extension.size() > 4) {
      error = path + ": no type given and the file's extension cannot be one (use --type)";
      return false;
    }
    for (char c : extension) label.type += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // The references see the completed label, so the check covers given values as well as defaults;
  // only given values can still be too long.
  const struct {
    const std::string& text;
    size_t width;
    const char* what;
  } fields[] = {{label.type, 4, "type"}, {label.variant, 4, "second code"}, {label.name, 16, "name"}};
  for (const auto& field : fields) {
    if (field.text.size() > field.width) {
      error = path + ": " + field.what + " \"" + field.text + "\" is longer than " + std::to_string(field.width) +
              " characters";
      return false;
    }
  }
  return true;
}

// Empty fields are kept: "a<TAB><TAB>b" gives three fields and a trailing tab adds an empty last
// one, so the field count matches the columns.
static std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

bool read_file_list(const std::string& list_path, std::vector<SourceFile>& files, std::string& error) {
  std::ifstream list(list_path);
  if (!list) {
    error = list_path + ": cannot be read";
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(list, line)) {
    ++number;
    // A carriage return is dropped so lists with CRLF line ends read the same.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines and comment lines are skipped but still counted, so messages name the right
    // line.
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> fields = split_tabs(line);
    const std::string where = list_path + ":" + std::to_string(number) + ": ";
    if (fields.size() != 4 && fields.size() != 5) {
      error = where + "expected TYPE<TAB>CODE<TAB>NAME<TAB>PATH[<TAB>FAULT]";
      return false;
    }
    SourceFile file;
    // Empty fields stay empty here and take their defaults in complete_label.
    file.label = FrameLabel{fields[0], fields[1], fields[2]};
    file.path = fields[3];
    // An empty fifth field leaves the file's fault to the rates, as a line of four fields does.
    if (fields.size() == 5 && !fields[4].empty()) {
      if (!fault_from_label(fields[4], file.fault)) {
        error = where + "unknown fault \"" + fields[4] + "\"";
        return false;
      }
      file.fault_forced = true;
    }
    if (!complete_label(file.path, file.label, error)) {
      error = where + error;
      return false;
    }
    files.push_back(std::move(file));
  }
  return true;
}

bool parse_sender_arguments(int argc, char* argv[], SenderOptions& options, std::string& error) {
  std::string type, variant, next_name;
  bool next_fault_forced = false;
  FaultKind next_fault = FaultKind::NONE;
  // optind = 1 starts the scan at argv[1] whatever an earlier scan left; opterr = 0 silences
  // getopt's own messages, as the cases below write their own.
  optind = 1;
  opterr = 0;
  int opt;
  // "-" first: file operands come back in order, between the options that
  // apply to them.
  while ((opt = getopt_long(argc, argv, "-:o:b:t:v:n:hV", LONG_OPTIONS, nullptr)) != -1) {
    const char* value = optarg;
    const std::string option_name = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    auto bad_value = [&](const char* what) {
      error = "option " + option_name + ": " + what;
      return false;
    };
    switch (opt) {
      // 1 is a file operand: it takes the type and variant in force and the name and fault set for
      // it.
      case 1: {
        SourceFile file;
        file.path = value;
        file.label = FrameLabel{type, variant, next_name};
        file.fault_forced = next_fault_forced;
        file.fault = next_fault;
        if (!complete_label(file.path, file.label, error)) return false;
        options.files.push_back(std::move(file));
        // Name and forced fault are used up by this file; type and variant stay for every later
        // one.
        next_name.clear();
        next_fault_forced = false;
        break;
      }
      case 'o': options.destination = value; break;
      case 'b':
        if (!to_u32(value, options.baud)) return bad_value("not a baud rate");
        break;
      case 't': type = value; break;
      case 'v': variant = value; break;
      case 'n': next_name = value; break;
      case 'h':
        std::fputs(USAGE, stdout);
        error.clear();
        return false;
      case 'V':
        std::printf("qrsend %s\n", quarnel_version());
        error.clear();
        return false;
      // Flow modes are matched exactly, in lower case.
      case OPT_FLOW: {
        const std::string mode = value;
        if (mode == "auto") options.flow = FlowMode::AUTO;
        else if (mode == "rtscts") options.flow = FlowMode::RTSCTS;
        else if (mode == "none") options.flow = FlowMode::NONE;
        else return bad_value("flow control is auto, rtscts or none");
        break;
      }
      case OPT_START_DELAY:
        if (!to_u32(value, options.start_delay_ms)) return bad_value("not a number of milliseconds");
        break;
      case OPT_READY_FILE: options.ready_file = value; break;
      case OPT_READY_TEXT: options.ready_text = value; break;
      case OPT_CAPTURE: options.capture_path = value; break;
      case OPT_HOLD: options.hold = true; break;
      case OPT_INJECT:
        // Like --name, this holds for the next file only.
        if (!fault_from_label(value, next_fault)) return bad_value("unknown fault");
        next_fault_forced = true;
        break;
      case OPT_LIST:
        // Listed files take their labels from the list alone, not from --type, --variant or --name
        // given before.
        if (!read_file_list(value, options.files, error)) return false;
        break;
      case OPT_REPEAT:
        if (!to_number(value, options.repeat)) return bad_value("not a number");
        break;
      case OPT_GAP:
        if (!to_u32(value, options.gap_ms)) return bad_value("not a number of milliseconds");
        break;
      case OPT_NOISE: {
        const std::string text = value;
        // "10-50" gives 10 and 50 and "20" gives 20 and 20; "50-10" is refused, and so is "-5",
        // whose low part is empty.
        const size_t dash = text.find('-');
        const std::string low = text.substr(0, dash);
        const std::string high = dash == std::string::npos ? low : text.substr(dash + 1);
        if (!to_number(low.c_str(), options.noise_min) || !to_number(high.c_str(), options.noise_max) ||
            options.noise_min > options.noise_max) {
          return bad_value("noise is MIN or MIN-MAX bytes");
        }
        break;
      }
      case OPT_LEAD:
        if (!to_number(value, options.lead)) return bad_value("not a number of bytes");
        break;
      case OPT_TAIL:
        if (!to_number(value, options.tail)) return bad_value("not a number of bytes");
        break;
      case OPT_TAIL_GAP:
        if (!to_u32(value, options.tail_gap_ms)) return bad_value("not a number of milliseconds");
        break;
      case OPT_FAULT:
        // add_fault_rate writes its own message and leaves the rates as they were when it fails.
        if (!add_fault_rate(options.rates, value, error)) return false;
        break;
      case OPT_BLANK_LENGTH: options.length_style = LengthStyle::LEADING_BLANKS; break;
      // A given seed, 0 included, is marked as given so run_sender uses it instead of the clock.
      case OPT_SEED:
        if (!to_number(value, options.seed)) return bad_value("not a number");
        options.seed_given = true;
        break;
      case OPT_MANIFEST: options.manifest_path = value; break;
      case OPT_RECORD: options.record_source = value; break;
      case OPT_RECORD_BYTES:
        if (!to_number(value, options.record_bytes)) return bad_value("not a number of bytes");
        break;
      case OPT_RECORD_SECONDS:
        if (!to_u32(value, options.record_seconds)) return bad_value("not a number of seconds");
        break;
      case ':':
        error = "option " + option_name + " needs a value";
        return false;
      default:
        error = "unknown option " + option_name + " (see --help)";
        return false;
    }
  }
  // A recording skips the checks for sending below, including an unused --name or --inject.
  if (!options.record_source.empty()) {
    if (options.capture_path.empty()) {
      error = "--record needs --capture, the file to record into";
      return false;
    }
    if (!options.files.empty()) {
      error = "--record sends nothing: no files with it";
      return false;
    }
    return true;
  }
  // Checked after the scan, since files come both from operands and from --list.
  if (options.files.empty()) {
    error = "no files to send (see --help)";
    return false;
  }
  // A --name or --inject after the last file would otherwise be dropped without a word.
  if (!next_name.empty() || next_fault_forced) {
    error = "--name and --inject apply to the file after them, and none follows";
    return false;
  }
  return true;
}
