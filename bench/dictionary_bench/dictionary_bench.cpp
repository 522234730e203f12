// Figures for the dictionary, each beside a peer: the whole load (read, parse,
// decode, index; for each shape of file a translator produces; also with the
// sorted list of entries, which lookups do not need and which is made when
// first asked for) against pugixml's parse of the same file; lookups per
// second against glibc's dgettext on the same catalogue compiled with msgfmt;
// the memory a load takes against the file's size. Targets: load at most
// pugixml's parse, lookups at least twice dgettext, memory below three times
// the file.
//
// Neither side of the load is charged for the other's allocator: large blocks
// stay in the heap (no mmap, no trim), so both work on warm memory, and the
// load is timed twice, as processor time (best round, the two sides timed in
// turn) and as user time (mean over a batch of rounds).
//
//   dictionary_bench [ENTRIES] [WORK_FOLDER]
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <new>
#include <random>
#include <set>
#include <string>
#include <sys/resource.h>
#include <utility>
#include <vector>

#include <libintl.h>
#include <pugixml.hpp>

#include "../bench_result.h"
#include "core/UnitSections.h"
#include "translate/TranslateUnit.h"
#include "translate/ZebDictionary.h"

using namespace quillon;

namespace {

struct Entry {
  std::string native, pt, en; // UTF-8
};

const char* const kWords[] = {
    "file",    "open",     "save",   "close",   "record", "account", "server",  "service", "window", "folder",
    "invalid", "value",    "cannot", "the",     "of",     "for",     "with",    "without", "new",    "old",
    "name",    "user",     "error",  "warning", "start",  "stop",    "restart", "print",   "export", "import",
    "table",   "column",   "row",    "select",  "delete", "update",  "insert",  "query",   "result", "report",
    "date",    "time",     "number", "text",    "list",   "item",    "option",  "setting", "path",   "driver",
    "connect", "database", "log",    "message", "please", "wait",    "done",    "failed",  "ready",  "busy"};
const char* const kPortuguese[] = {"ficheiro", "abrir",  "gravar", "fechar",   "registo", "conta", "servidor",
                                   "serviço",  "janela", "pasta",  "inválido", "valor",   "não",   "ação",
                                   "de",       "para",   "com",    "sem",      "novo",    "opção", "definição"};

std::vector<Entry> MakeCatalogue(size_t count) {
  std::mt19937 rng(20240521);
  auto pick = [&](auto& list) { return std::string(list[rng() % (sizeof(list) / sizeof(list[0]))]); };
  std::set<std::string> seen;
  std::vector<Entry> out;
  while (out.size() < count) {
    std::string native, pt;
    const int words = 2 + int(rng() % 5);
    for (int i = 0; i < words; ++i) {
      native += (i ? " " : "") + pick(kWords);
      pt += (i ? " " : "") + pick(kPortuguese);
    }
    switch (rng() % 6) { // accelerators, placeholders, capitals as user interfaces have them
    case 0:
      native = "&" + native;
      pt = "&" + pt;
      break;
    case 1:
      native += " %s";
      pt += " %s";
      break;
    case 2:
      native[0] = char(native[0] - 32);
      pt = "Ó " + pt;
      break;
    default: break;
    }
    if (!seen.insert(native).second) continue;
    out.push_back({native, pt, native + " (GB)"});
  }
  return out;
}

std::string XmlEscaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out.push_back(c);
  }
  return out;
}

std::string PoEscaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Shapes of dictionary file that translators produce; the timed load and the
// figures beside pugixml are taken for each.
enum class Shape { kPlain, kWindowsEditor, kEightLanguages, kEntities, kLowerCase };
struct ShapeInfo {
  Shape shape;
  const char* name;
};
const ShapeInfo kShapes[] = {{Shape::kPlain, "plain"},
                             {Shape::kWindowsEditor, "Windows editor (BOM, CR LF, tabs)"},
                             {Shape::kEightLanguages, "eight languages (Cyrillic, Greek, CJK)"},
                             {Shape::kEntities, "entity-heavy texts with line breaks"},
                             {Shape::kLowerCase, "lower-case tags"}};

// Texts in the other scripts of the eight-language shape, UTF-8.
const char* const kOtherScripts[] = {"файл открыть сохранить", "αρχείο άνοιγμα αποθήκευση",
                                     "ファイルを開く",         "打开文件 保存",
                                     "파일 열기 저장",         "Datei öffnen speichern"};

// A text with entities and a line break, as a translator writes markup and
// quoted names into a message.
std::string WithEntities(const std::string& s, size_t i) {
  std::string out = XmlEscaped(s);
  out += i % 2 ? " &quot;%s&quot; &amp; &lt;b&gt;more&lt;/b&gt;" : " &apos;x&apos; &amp;&amp; y";
  if (i % 3 == 0) out += "\n&gt; second line";
  return out;
}

void WriteDic(const std::filesystem::path& file, const std::vector<Entry>& entries, Shape shape = Shape::kPlain) {
  const bool lower = shape == Shape::kLowerCase;
  const std::string nl = shape == Shape::kWindowsEditor ? "\r\n" : "\n";
  const std::string in1 = shape == Shape::kWindowsEditor ? "\t" : "  ";
  const std::string in2 = in1 + in1, in3 = in2 + in1;
  auto tag = [&](const char* name) { // the name as written in this shape
    std::string t = name;
    if (lower)
      for (char& c : t) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return t;
  };
  auto element = [&](const char* name, const std::string& text) {
    return "<" + tag(name) + ">" + text + "</" + tag(name) + ">";
  };
  std::ofstream f(file, std::ios::binary);
  if (shape == Shape::kWindowsEditor) f << "\xEF\xBB\xBF";
  f << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" << nl << "<" << tag("DICTIONARY") << ">" << nl;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    const bool entities = shape == Shape::kEntities;
    f << in1 << "<" << tag("ENTRY") << ">" << nl << in2
      << element("NATIVE", entities ? WithEntities(e.native, i) : XmlEscaped(e.native)) << nl << in2
      << element("CONTEXT", "") << nl << in2 << "<" << tag("TRANS") << ">" << nl << in3
      << element("PT-PT", entities ? WithEntities(e.pt, i) : XmlEscaped(e.pt)) << nl << in3
      << element("EN-GB", XmlEscaped(e.en)) << nl;
    if (shape == Shape::kEightLanguages) {
      static const char* const more[] = {"RU-RU", "EL-GR", "JA-JP", "ZH-CN", "KO-KR", "DE-DE"};
      for (size_t l = 0; l < 6; ++l)
        f << in3 << element(more[l], std::string(kOtherScripts[(i + l) % 6]) + " " + std::to_string(i)) << nl;
    }
    f << in2 << "</" << tag("TRANS") << ">" << nl << in1 << "</" << tag("ENTRY") << ">" << nl;
  }
  f << "</" << tag("DICTIONARY") << ">" << nl;
}

bool WriteMo(const std::filesystem::path& folder, const std::vector<Entry>& entries) {
  const auto po = folder / "bench.po";
  {
    std::ofstream f(po, std::ios::binary);
    f << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
    for (const auto& e : entries)
      f << "msgid \"" << PoEscaped(e.native) << "\"\nmsgstr \"" << PoEscaped(e.pt) << "\"\n\n";
  }
  const auto mo = folder / "pt_PT" / "LC_MESSAGES";
  std::filesystem::create_directories(mo);
  const std::string command = "msgfmt -o '" + (mo / "bench.mo").string() + "' '" + po.string() + "'";
  return std::system(command.c_str()) == 0;
}

// Processor time of this (single-threaded) process: the machine is shared,
// wall time says little.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double UserSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec) + double(u.ru_utime.tv_usec) * 1e-6;
}

template <class F>
double BestSeconds(int rounds, F&& f) {
  double best = 1e99;
  for (int i = 0; i < rounds; ++i) {
    const double t0 = CpuSeconds();
    f();
    best = std::min(best, CpuSeconds() - t0);
  }
  return best;
}

// Two sides timed in turn, a few rounds each, so that both see the machine in
// the same state (a shared machine's speed drifts from second to second) and
// each works on its own warm memory: the best round of each.
template <class F, class G>
std::pair<double, double> BestSecondsInTurn(int rounds, F&& f, G&& g) {
  constexpr int kBlock = 3;
  double bestF = 1e99, bestG = 1e99;
  for (int done = 0; done < rounds; done += kBlock) {
    const int block = std::min(kBlock, rounds - done);
    bestF = std::min(bestF, BestSeconds(block, f));
    bestG = std::min(bestG, BestSeconds(block, g));
  }
  return {bestF, bestG};
}

// User time is counted in clock ticks, so it is taken over a whole batch; the
// processor time is split between user and system time by the ticks that fell
// in each, so the batch must span many ticks for the split to mean much.
template <class F>
double MeanUserSeconds(int rounds, F&& f) {
  const double t0 = UserSeconds();
  for (int i = 0; i < rounds; ++i) f();
  return (UserSeconds() - t0) / rounds;
}

// Heap bytes while `counting`: current and peak.
bool counting = false;
long long heapNow = 0, heapPeak = 0;

void Count(void* p, bool allocated) {
  if (!p) return;
  heapNow += allocated ? (long long)malloc_usable_size(p) : -(long long)malloc_usable_size(p);
  heapPeak = std::max(heapPeak, heapNow);
}

} // namespace

int main(int argc, char** argv) {
  const size_t count = argc > 1 ? size_t(std::atol(argv[1])) : 20000;
  const std::filesystem::path folder =
      argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path() / "quillon-dictionary-bench";
  std::filesystem::create_directories(folder);
  mallopt(M_MMAP_THRESHOLD, 32 << 20); // large blocks from the heap, kept warm
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#if defined(__SANITIZE_ADDRESS__)
  std::printf("note: built with AddressSanitizer; build without it for meaningful figures\n");
#endif

  const auto entries = MakeCatalogue(count);
  const auto dic = folder / "bench.dic";
  WriteDic(dic, entries);
  if (!WriteMo(folder, entries)) {
    std::fprintf(stderr, "msgfmt failed\n");
    return 1;
  }
  std::printf("catalogue: %zu entries, .dic %.1f KiB\n", entries.size(),
              double(std::filesystem::file_size(dic)) / 1024.0);

  UnitSections units{kCoreUnit, kTranslateUnit};
  const int loadRounds = 9, loadRuns = 3;
  const int userRounds = 100; // ~0.4 s a side here: some forty ticks of 10 ms

  // (a) load: for each shape of file, ours beside pugixml's parse of the same
  // file. Each figure is the median of a few runs spread over the whole
  // measurement, so that no shape is judged on one slow second alone.
  struct LoadCase {
    std::string name;
    std::filesystem::path file;
    std::unique_ptr<TZebDictionary> dictionary;
    bool listed = false;                         // the sorted list of entries made at once
    std::vector<std::pair<double, double>> runs; // (ours, pugixml)
  };
  std::vector<LoadCase> cases;
  for (const ShapeInfo& shape : kShapes) {
    LoadCase c;
    c.name = shape.name;
    c.file = shape.shape == Shape::kPlain ? dic : folder / ("shape-" + std::to_string(cases.size()) + ".dic");
    if (shape.shape != Shape::kPlain) WriteDic(c.file, entries, shape.shape);
    cases.push_back(std::move(c));
  }
  // Lookups need no sorted list of the entries; it is made when first asked
  // for (a tool listing them), so it has no target of the load's. Timed for
  // information: the load with the list made at once.
  cases.push_back({"plain, with the sorted list", dic, nullptr, true, {}});
  for (LoadCase& c : cases) {
    c.dictionary = std::make_unique<TZebDictionary>(nullptr);
    c.dictionary->SetFileName(c.file.u16string());
    c.dictionary->SetLanguage(u"pt-PT");
  }
  for (int run = 0; run < loadRuns; ++run)
    for (LoadCase& c : cases) {
      size_t parsed = 0;
      auto pugiLoad = [&] {
        pugi::xml_document doc;
        if (!doc.load_file(c.file.c_str())) std::abort();
        const auto root = doc.document_element();
        parsed = size_t(std::distance(root.children().begin(), root.children().end()));
      };
      auto ourLoad = [&] {
        c.dictionary->SetActive(false);
        c.dictionary->SetActive(true);
        if (c.listed) (void)c.dictionary->Entry(0);
      };
      for (int i = 0; i < 2; ++i) pugiLoad(), ourLoad(); // warm the heap on both sides
      const auto [p, o] = BestSecondsInTurn(loadRounds, pugiLoad, ourLoad);
      if (size_t(c.dictionary->EntryCount()) != entries.size() || parsed != entries.size()) {
        std::fprintf(stderr, "%s: entry counts differ: ours %d, pugixml %zu\n", c.name.c_str(),
                     c.dictionary->EntryCount(), parsed);
        return 1;
      }
      c.runs.push_back({o, p});
    }
  auto median = [](const LoadCase& c) { // the run of the median ratio
    std::vector<std::pair<double, double>> runs = c.runs;
    std::sort(runs.begin(), runs.end(), [](auto& x, auto& y) { return x.first / x.second < y.first / y.second; });
    return runs[runs.size() / 2];
  };
  for (const LoadCase& c : cases) {
    const auto [o, p] = median(c);
    std::printf("load:    %s, .dic %.1f KiB, processor time, best of %d, median of %d runs: ours %.2f ms, pugixml "
                "%.2f ms, ours/pugixml %.2f%s\n",
                c.name.c_str(), double(std::filesystem::file_size(c.file)) / 1024.0, loadRounds, loadRuns, o * 1e3,
                p * 1e3, o / p, c.listed ? " (for information)" : " (target <= 1.00)");
  }

  TZebDictionary& d = *cases.front().dictionary; // plain, for the figures below
  auto pugiLoad = [&] {
    pugi::xml_document doc;
    if (!doc.load_file(dic.c_str())) std::abort();
  };
  auto ourLoad = [&] {
    d.SetActive(false);
    d.SetActive(true);
  };
  const double pugiUser = MeanUserSeconds(userRounds, pugiLoad);
  const double oursUser = MeanUserSeconds(userRounds, ourLoad);
  std::printf("load:    user time, mean of %d: ours %.2f ms, pugixml %.2f ms, ours/pugixml %.2f (target <= 1.00)\n",
              userRounds, oursUser * 1e3, pugiUser * 1e3, oursUser / pugiUser);

  // (a') memory of a fresh dictionary: the peak while loading and what it holds after
  const double fileBytes = double(std::filesystem::file_size(dic));
  long long peak = 0, held = 0;
  {
    heapNow = heapPeak = 0;
    counting = true;
    {
      TZebDictionary m(nullptr);
      m.SetFileName(dic.u16string());
      m.SetLanguage(u"pt-PT");
      m.SetActive(true);
      held = heapNow;
    }
    counting = false;
    peak = heapPeak;
  }
  std::printf("memory:  peak while loading %.2f MiB, held once loaded %.2f MiB, file %.2f MiB, peak/file %.2f "
              "(target < 3.00)\n",
              double(peak) / 1048576.0, double(held) / 1048576.0, fileBytes / 1048576.0, double(peak) / fileBytes);

  // (b) lookups, every native text once per pass, in a shuffled order
  std::vector<size_t> order(entries.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  std::vector<String> wide;
  std::vector<const char*> narrow;
  for (size_t i : order) {
    wide.push_back(FromUtf8(entries[i].native));
    narrow.push_back(entries[i].native.c_str());
  }

  if (!std::setlocale(LC_ALL, "pt_PT.UTF-8") && !std::setlocale(LC_ALL, "C.UTF-8")) {
    std::fprintf(stderr, "no UTF-8 locale for gettext\n");
    return 1;
  }
  std::setlocale(LC_NUMERIC, "C"); // figures printed with a point
  setenv("LANGUAGE", "pt_PT", 1);
  bindtextdomain("bench", folder.c_str());
  bind_textdomain_codeset("bench", "UTF-8");

  const int passes = 10, rounds = 6;
  size_t found = 0, ourFound = 0;
  const auto [gettext, lookups] = BestSecondsInTurn(
      rounds,
      [&] {
        found = 0;
        for (int p = 0; p < passes; ++p)
          for (const char* s : narrow) found += dgettext("bench", s) != s;
      },
      [&] {
        ourFound = 0;
        for (int p = 0; p < passes; ++p)
          for (const String& s : wide) ourFound += d.Translate(s, String()).size() != 0;
      });
  if (found != entries.size() * passes) {
    std::fprintf(stderr, "dgettext translated %zu of %zu\n", found, entries.size() * passes);
    return 1;
  }
  String probe = wide.front();
  if (ourFound != entries.size() * passes || !d.GetTranslated(probe, String())) {
    std::fprintf(stderr, "our lookups failed\n");
    return 1;
  }
  const double n = double(entries.size() * passes);
  std::printf("lookups: ours %.2f M/s, dgettext %.2f M/s, ours/dgettext %.2f (target >= 2.00)\n", n / lookups / 1e6,
              n / gettext / 1e6, gettext / lookups);

  for (const LoadCase& c : cases) {
    const auto [o, p] = median(c);
    const std::string ours = bench::Format("%.2f ms", o * 1e3), peer = bench::Format("%.2f ms pugixml", p * 1e3);
    if (c.listed) bench::PrintFigure("dictionary load and sorted list, processor time (best)", ours, peer, o / p);
    else
      bench::PrintResult(c.name == "plain" ? "dictionary load, processor time (best)"
                                           : "dictionary load, " + c.name + ", processor time (best)",
                         ours, peer, o / p, true, 1.0);
  }
  bench::PrintResult("dictionary load, user time (mean)", bench::Format("%.2f ms", oursUser * 1e3),
                     bench::Format("%.2f ms pugixml", pugiUser * 1e3), oursUser / pugiUser, true, 1.0);
  bench::PrintResult("dictionary lookups, shuffled keys", bench::Format("%.2f M/s", n / lookups / 1e6),
                     bench::Format("%.2f M/s dgettext", n / gettext / 1e6), gettext / lookups, false, 2.0);
  bench::PrintResult("dictionary memory, peak while loading", bench::Format("%.2f MiB", double(peak) / 1048576.0),
                     bench::Format("%.2f MiB file", fileBytes / 1048576.0), double(peak) / fileBytes, true, 3.0);
  std::filesystem::remove_all(folder);
  return 0;
}

// The memory figure counts every block from the C allocator, which operator
// new and the dictionary's text buffer (grown by realloc) both take theirs
// from. Under AddressSanitizer, which owns the C allocator, only operator new
// is counted (the figure means little there anyway).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCountedByNew = true;
#else
constexpr bool kCountedByNew = false;
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

// Outside the measurement each call goes straight on, so that the lookups
// pay nothing for the counting.
void* malloc(size_t size) {
  if (!counting) return __libc_malloc(size);
  void* p = __libc_malloc(size);
  Count(p, true);
  return p;
}
void* calloc(size_t count, size_t size) {
  if (!counting) return __libc_calloc(count, size);
  void* p = __libc_calloc(count, size);
  Count(p, true);
  return p;
}
void* realloc(void* old, size_t size) {
  if (!counting) return __libc_realloc(old, size);
  Count(old, false);
  void* p = __libc_realloc(old, size);
  Count(p ? p : (size ? old : nullptr), true); // a failed realloc keeps the old block
  return p;
}
void free(void* p) {
  if (!counting) return __libc_free(p);
  Count(p, false);
  __libc_free(p);
}
void* memalign(size_t alignment, size_t size) {
  if (!counting) return __libc_memalign(alignment, size);
  void* p = __libc_memalign(alignment, size);
  Count(p, true);
  return p;
}
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) {
  void* p = memalign(alignment, size);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
}
#endif

// operator new straight to the allocator above: the lookups' strings take no
// detour through the C++ runtime's own operator new.
void* operator new(size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  if (kCountedByNew && counting) Count(p, true);
  return p;
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept {
  if (kCountedByNew && counting) Count(p, false);
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }
