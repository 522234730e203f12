// libFuzzer target: the command-line splitter. The input is split as a whole
// command line, and as a list of arguments (separated by NUL) that is quoted
// the way the documented rules take back; a quoted list must split into
// exactly the arguments it came from.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/CommandLine.h"

using namespace quillon;

namespace {

// Quotes an argument when it is empty or holds a blank or a quote:
// backslashes double before a quote (and before the closing one), a quote
// becomes \".
String Quote(const String& arg) {
  if (!arg.empty() && arg.find_first_of(u" \t\"") == String::npos) return arg;
  String out = u"\"";
  size_t slashes = 0;
  for (Char c : arg) {
    if (c == u'\\') {
      ++slashes;
      continue;
    }
    out.append(c == u'"' ? 2 * slashes + 1 : slashes, u'\\');
    slashes = 0;
    out += c;
  }
  out.append(2 * slashes, u'\\');
  return out + u"\"";
}

// The program name takes no escapes: as it is unless empty, holding a blank
// or starting with a quote, else quoted (and then it holds no quote).
String Line(const std::vector<String>& args) {
  const String& program = args[0];
  const bool bare = !program.empty() && program[0] != u'"' && program.find_first_of(u" \t") == String::npos;
  String line = bare ? program : u"\"" + program + u"\"";
  for (size_t i = 1; i < args.size(); ++i) line += u" " + Quote(args[i]);
  return line;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  String text;
  for (size_t i = 0; i < size; ++i) text.push_back(Char(data[i]));

  // A whole line, split and quoted again, splits the same.
  const std::vector<String> split = SplitCommandLine(text);
  if (split.empty()) __builtin_trap();
  if (SplitCommandLine(Line(split)) != split) __builtin_trap();
  std::vector<String> tail(split.begin() + 1, split.end());
  String arguments;
  for (size_t i = 1; i < split.size(); ++i) arguments += (i > 1 ? u"\t" : u"") + Quote(split[i]);
  if (SplitArguments(arguments) != tail) __builtin_trap();

  // Arguments given: quoted and split back.
  std::vector<String> args{u"C:\\Program Files\\Quillon\\Quillon.exe"};
  String cur;
  for (Char c : text) {
    if (c == 0) args.push_back(cur), cur.clear();
    else cur.push_back(c);
  }
  args.push_back(cur);
  if (SplitCommandLine(Line(args)) != args) __builtin_trap();
  return 0;
}
