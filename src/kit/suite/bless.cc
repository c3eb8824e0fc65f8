/*
 * Makes a finished run the blessed baseline of its build, records that in an append-only TOML
 * trail, and reads the trails back. bless_run does its refusals first: names, reason, run
 * directory, outcome, then the digest of the baseline in force. It then locks the trail and
 * rehearses the entry with a placeholder digest, and only after that stores the baseline, digests
 * it and appends the real entry. The TrailFile holds its lock until bless_run returns, so the text
 * read at the start is still the whole trail when the entry is added. read_history goes through
 * read_trail and read_blessing, which undo blessing_text.
 */
#include "kit/suite/bless.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <thread>

#include "kit/core/files/byte_source.h"
#include "kit/core/files/digest.h"
#include "kit/core/files/path_in.h"
#include "kit/core/files/printable.h"
#include "kit/suite/baseline.h"
#include "kit/suite/run_files.h"
#include "kit/suite/toml_text.h"
#include "kit/suite/small_results.h"

namespace sstwalk::kit {
namespace {

namespace fs = std::filesystem;

// A digest of the trail's own length: the entry is measured with it before
// the baseline is stored, then written with the real one.
const std::string kDigestPlaceholder(64, '0');

// Whole seconds in UTC, whatever the local time zone: 0 gives "1970-01-01T00:00:00Z", 20
// characters that fit the buffer with room to spare.
std::string utc_text(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// The range from '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return,
// independent of the locale. Empty text counts as blank, since all_of holds for no characters.
bool blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// Whether `text` is well-formed UTF-8: no stray continuation byte, no
// overlong form, no surrogate, nothing past U+10FFFF.
bool utf8_text(std::string_view text) {
  size_t k = 0;
  while (k < text.size()) {
    const auto c = static_cast<unsigned char>(text[k]);
    size_t more = 0;
    uint32_t code = 0;
    if (c < 0x80) {
      ++k;
      continue;
    }
    // Lead bytes C0 and C1 are left out because they could only start overlong forms. Example: C3
    // A9 gives 0x03 from the lead, then (0x03 << 6) | 0x29 = 0xE9.
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1, code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2, code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3, code = c & 0x07;
    } else {
      return false;
    }
    // The bytes left include the lead byte, so they must be more than `more`: a three-byte form
    // with two bytes left has 2 <= 2 and is refused. This keeps text[k + n] below in range.
    if (text.size() - k <= more) return false;
    for (size_t n = 1; n <= more; ++n) {
      const auto d = static_cast<unsigned char>(text[k + n]);
      if ((d & 0xC0) != 0x80) return false;
      code = (code << 6) | (d & 0x3F);
    }
    // The smallest code that needs this length. E0 80 80 decodes to 0, below 0x800, and is refused
    // as overlong; ED A0 80 gives the surrogate 0xD800; F4 90 80 80 gives 0x110000, past the end.
    const uint32_t least = more == 1 ? 0x80 : more == 2 ? 0x800 : 0x10000;
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    k += more + 1;
  }
  return true;
}

// A TOML node as TOML writes it: 'text', [ 'a', 'b' ], key = value lines.
template <typename Node>
std::string toml_text_of(const Node& node) {
  std::ostringstream out;
  out << node;
  return out.str();
}

std::string toml_text_of_node(const toml::node& node) {
  std::ostringstream out;
  // visit hands the stream the node's concrete type, so one call prints strings, numbers, arrays
  // and tables alike.
  node.visit([&out](const auto& n) { out << n; });
  return out.str();
}

// The TOML library does the quoting, so a reason with quotes, backslashes or line feeds still
// reads back as the same string.
std::string quoted(const std::string& text) { return toml_text_of(toml::value<std::string>(text)); }

// Order matters here: in TOML a key belongs to the last header above it, so all plain keys,
// `command` and `ended` included, must come before [blessing.run]. Both subtables attach to the
// latest [[blessing]]. A key renamed here must be renamed in read_blessing too.
std::string blessing_text(const Blessing& b) {
  std::string t = "[[blessing]]\n";
  auto line = [&t](std::string_view key, const std::string& value) {
    t.append(key).append(" = ").append(quoted(value)).append("\n");
  };
  line("when", b.when);
  line("build", b.build);
  line("case", b.kase);
  line("reason", b.reason);
  line("results", b.results);
  line("baseline", b.baseline);
  line("sha256", b.sha256);
  toml::array command;
  for (const std::string& word : b.command) command.push_back(word);
  t.append("command = ").append(toml_text_of(command)).append("\n");
  line("ended", b.ended);
  toml::table run;
  // toml::table sorts its keys, so the entry lists them by name and not in the order of b.run.
  for (const auto& [key, value] : b.run) run.insert_or_assign(key, value);
  t.append("\n[blessing.run]\n").append(toml_text_of(run)).append("\n");
  if (b.replaced) {
    t.append("\n[blessing.replaced]\n");
    line("directory", b.replaced->directory);
    line("sha256", b.replaced->sha256);
  }
  return t;
}

// The keys of a run's kOutcomeFile, each value as its text; "" or why not.
std::string outcome_keys(const std::string& directory,
                         std::vector<std::pair<std::string, std::string>>& keys) {
  const std::string path = path_in(directory, kOutcomeFile);
  const TomlText file = read_toml_text(path, kMaxRunFileBytes);
  if (file.error) return path + ": " + file.error->message;
  try {
    const toml::table t = toml::parse(std::string_view(file.text), std::string_view(path));
    for (const auto& [key, value] : t) {
      // Strings are taken without their quotes, other values as TOML prints them: the integer 0
      // becomes "0". The trail thus holds each run value as a string.
      const std::optional<std::string> text = value.value_exact<std::string>();
      keys.emplace_back(std::string(key.str()), text ? *text : toml_text_of_node(value));
    }
  } catch (const toml::parse_error& e) {
    return path + ": " + std::string(e.description());
  }
  return "";
}

// Reads the whole open file, at most kMaxHistoryBytes; "" or why not.
std::string read_trail_text(int fd, const std::string& path, std::string& text) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return path + ": " + file_error_words(errno);
  // The trail is opened with O_NONBLOCK, so a FIFO does not hang the open; it is turned away here
  // instead.
  if (!S_ISREG(st.st_mode)) return path + ": not a regular file";
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (static_cast<uint64_t>(st.st_size) > kMaxHistoryBytes) {
    return path + " holds more than " + std::to_string(kMaxHistoryBytes) +
           " bytes; move it aside, and a new trail begins";
  }
  text.assign(static_cast<size_t>(st.st_size), '\0');
  size_t have = 0;
  while (have < text.size()) {
    // pread may return less than asked, hence the loop; `have` is both the count so far and the
    // next offset.
    const ssize_t n = ::pread(fd, text.data() + have, text.size() - have, static_cast<off_t>(have));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return path + ": " + file_error_words(errno);
    if (n == 0) break;  // it shrank: what is there is the trail
    have += static_cast<size_t>(n);
  }
  // Cuts off the zero bytes left over when the file shrank, so text.size() is the number of bytes
  // really read.
  text.resize(have);
  return "";
}

// flock(fd, how), waiting at most kTrailLockSeconds for another holder.
std::string lock_trail(int fd, int how, const std::string& path) {
  // The steady clock keeps the wait the same length when the system time is changed.
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kTrailLockSeconds);
  // flock has no timeout of its own, so the lock is tried without blocking every 20 ms until the
  // deadline. At least one try is made.
  while (::flock(fd, how | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // EWOULDBLOCK alone means another holder; any other error would not go away by waiting.
    if (errno != EWOULDBLOCK) return "cannot lock " + path + ": " + std::strerror(errno);
    if (std::chrono::steady_clock::now() >= until) {
      return path + " is held by another blessing for more than " +
             std::to_string(static_cast<int>(kTrailLockSeconds)) + " s";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "";
}

// The trail open for appending, under its lock.
class TrailFile {
 public:
  TrailFile() = default;
  ~TrailFile() {
    // Closing the descriptor also gives up the flock, so each way out of bless_run frees the
    // trail.
    if (fd_ >= 0) ::close(fd_);
  }
  TrailFile(const TrailFile&) = delete;
  TrailFile& operator=(const TrailFile&) = delete;

  // Opens (creating) and locks the trail, and reads what it holds; "" or
  // why not. A trail moved aside while this waited for the lock is let go,
  // and the one now at `path` taken.
  std::string open(const std::string& path, std::string& text) {
    path_ = path;
    for (int attempt = 0; attempt < 5; ++attempt) {
      // O_APPEND makes each write land at the end of the file, and O_NOFOLLOW makes a symbolic
      // link fail with ELOOP, which gets its own message below.
      const int fd =
          ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
      if (fd < 0) {
        if (errno == ELOOP) return path + " is a symbolic link; a trail is written only as a file of its own";
        return "cannot open " + path + ": " + file_error_words(errno);
      }
      // Stored before locking, so that the destructor closes the descriptor if the lock is not
      // obtained.
      fd_ = fd;
      if (std::string why = lock_trail(fd, LOCK_EX, path); !why.empty()) return why;
      struct stat held {
      }, named{};
      // The lock belongs to the opened file, not to its name. Device and inode must match what
      // `path` names now; otherwise the entry would be added to a trail that was moved away during
      // the wait.
      if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
          held.st_ino == named.st_ino) {
        return read_trail_text(fd, path, text);
      }
      ::close(fd);
      // Reset so that the destructor does not close the same descriptor a second time when the
      // attempts run out.
      fd_ = -1;
    }
    return path + " keeps being replaced while it is opened";
  }

  // Appends `entry` in one write; a write cut short is cut back off, so the
  // trail stays as it was. "" or why not.
  std::string append(const std::string& entry, size_t old_size) {
    // Needs a successful open() first, and `old_size` must be the length read under that lock,
    // since it is where a failed write is cut back to.
    size_t done = 0;
    while (done < entry.size()) {
      const ssize_t n = ::write(fd_, entry.data() + done, entry.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A write that returns 0 sets no errno, so it is reported as a full disk.
        const std::string why = "cannot write " + path_ + ": " + std::strerror(n < 0 ? errno : ENOSPC);
        // Cutting back cannot drop another blessing's entry, because other writers wait for the
        // lock held here.
        if (::ftruncate(fd_, static_cast<off_t>(old_size)) != 0) {
          return why + "; it could not be cut back to its " + std::to_string(old_size) + " bytes";
        }
        return why;
      }
      done += static_cast<size_t>(n);
    }
    // An entry counts as recorded only once the system has confirmed it is flushed to the disk.
    if (::fsync(fd_) != 0) return "cannot write " + path_ + ": " + std::strerror(errno);
    return "";
  }

 private:
  int fd_ = -1;
  std::string path_;
};

// What joins a new entry to the trail's text: nothing for an empty trail,
// else a blank line (after a line feed the file may lack).
std::string joint(const std::string& text) {
  // A trail ending in "a\n" gets one line feed and one ending in "a" gets two; either way one
  // empty line precedes the new entry.
  if (text.empty()) return "";
  return text.back() == '\n' ? "\n" : "\n\n";
}

// Why the trail would not read back with `entry` added, or "".
std::string trail_refusal(const std::string& path, const std::string& text, const std::string& entry) {
  // The entry is parsed alone first, so that a fault in it is not blamed on the text already in
  // the trail.
  try {
    (void)toml::parse(std::string_view(entry), std::string_view(path));
  } catch (const toml::parse_error& e) {
    return "the blessing cannot be written as TOML (" + std::string(e.description()) +
           "): a path or the reason is not UTF-8 text";
  }
  // This must be built just as bless_run builds its append, joint included. As the placeholder has
  // the length of a real digest, the size measured here is the size written.
  const std::string whole = text + joint(text) + entry;
  auto aside = [&path](const std::string& why) {
    return path + ": " + why + "; move the trail aside, and a new one begins";
  };
  if (whole.size() > kMaxHistoryBytes) {
    return aside("it would pass " + std::to_string(kMaxHistoryBytes) + " bytes with this blessing");
  }
  // read_trail applies the same bounds, so an entry that broke them would make the whole trail
  // unreadable from then on.
  if (const std::optional<TomlRefusal> r = toml_bounds(whole)) {
    return aside("with this blessing, line " + std::to_string(r->line) + ": " + r->message);
  }
  try {
    (void)toml::parse(std::string_view(whole), std::string_view(path));
  } catch (const toml::parse_error& e) {
    return path + ":" + std::to_string(e.source().begin.line) + ":" +
           std::to_string(e.source().begin.column) + ": " + std::string(e.description()) +
           "; the trail must read back before a blessing is added";
  }
  return "";
}

bool sha256_text(std::string_view text) {
  // Uppercase digits are refused, so equal digests are equal as text.
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// One [[blessing]] table read back; "" or why it is no blessing.
std::string read_blessing(const toml::table& t, Blessing& b) {
  // Pairs each required key with the field it fills. A missing key or a value that is not a string
  // ends the read with that key's name, leaving `b` partly filled, so callers must drop it on
  // failure.
  struct Key {
    const char* name;
    std::string* into;
  } keys[] = {{"when", &b.when},       {"build", &b.build},       {"case", &b.kase},    {"reason", &b.reason},
              {"results", &b.results}, {"baseline", &b.baseline}, {"sha256", &b.sha256}};
  for (const Key& key : keys) {
    const std::optional<std::string> text = t[key.name].value_exact<std::string>();
    if (!text) return std::string("a [[blessing]] without '") + key.name + "' as a string";
    *key.into = *text;
  }
  if (!sha256_text(b.sha256)) return "sha256 in a [[blessing]] must be 64 lowercase hex digits";
  // Optional: a blessing whose run had no known end time still reads back, with an empty `ended`.
  b.ended = t["ended"].value_exact<std::string>().value_or("");
  if (const toml::node* command = t.get("command")) {
    const toml::array* words = command->as_array();
    if (words == nullptr) return "command in a [[blessing]] must be an array of strings";
    for (const toml::node& word : *words) {
      const std::optional<std::string> text = word.value_exact<std::string>();
      if (!text) return "command in a [[blessing]] must be an array of strings";
      b.command.push_back(*text);
    }
  }
  if (const toml::node* run = t.get("run")) {
    const toml::table* table = run->as_table();
    if (table == nullptr) return "run in a [[blessing]] must be a table";
    for (const auto& [key, value] : *table) {
      // The same conversion as in outcome_keys; blessing_text writes strings, while a number typed
      // in by hand is taken as its text.
      const std::optional<std::string> text = value.value_exact<std::string>();
      b.run.emplace_back(std::string(key.str()), text ? *text : toml_text_of_node(value));
    }
  }
  if (const toml::node* replaced = t.get("replaced")) {
    const toml::table* table = replaced->as_table();
    // When `replaced` is not a table both values are nullopt, so the one test below covers a wrong
    // type, a missing key and a malformed digest.
    const std::optional<std::string> directory =
        table ? (*table)["directory"].value_exact<std::string>() : std::nullopt;
    const std::optional<std::string> sha256 =
        table ? (*table)["sha256"].value_exact<std::string>() : std::nullopt;
    if (!directory || !sha256 || !sha256_text(*sha256)) {
      return "replaced in a [[blessing]] must be a table of directory and sha256 (64 lowercase hex digits)";
    }
    b.replaced = ReplacedBaseline{*directory, *sha256};
  }
  return "";
}

// The blessings of one trail, appended to `into`; "" or why it cannot be read.
std::string read_trail(const std::string& path, std::vector<Blessing>& into) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  // Opened without O_CREAT: a trail that does not exist is an empty history, not an error, and
  // reading never makes one.
  if (fd < 0) return errno == ENOENT ? "" : path + ": " + file_error_words(errno);
  std::string text;
  // Readers share the lock with each other but wait for a blessing in progress, so they do not see
  // an entry half written.
  std::string why = lock_trail(fd, LOCK_SH, path);
  if (why.empty()) why = read_trail_text(fd, path, text);
  ::close(fd);
  if (!why.empty()) return why;
  if (const std::optional<TomlRefusal> r = toml_bounds(text)) {
    return path + ":" + std::to_string(r->line) + ":" + std::to_string(r->column) + ": " + r->message;
  }
  toml::table root;
  try {
    root = toml::parse(std::string_view(text), std::string_view(path));
  } catch (const toml::parse_error& e) {
    return path + ":" + std::to_string(e.source().begin.line) + ":" +
           std::to_string(e.source().begin.column) + ": " + std::string(e.description());
  }
  const toml::node* all = root.get("blessing");
  // A TOML file without any [[blessing]] is a valid trail with no entries.
  if (all == nullptr) return "";
  const toml::array* list = all->as_array();
  // This check is what allows node.as_table() to be dereferenced below without a test for null.
  if (list == nullptr || !list->is_array_of_tables()) return path + ": blessing must be [[blessing]] tables";
  for (const toml::node& node : *list) {
    Blessing b;
    // One bad entry fails the whole trail, and the message gives the line and column where that
    // entry begins.
    if (std::string fault = read_blessing(*node.as_table(), b); !fault.empty()) {
      const toml::source_region& at = node.source();
      return path + ":" + std::to_string(at.begin.line) + ":" + std::to_string(at.begin.column) + ": " +
             fault;
    }
    into.push_back(std::move(b));
  }
  return "";
}

}  // namespace

std::string_view bless_fault_name(BlessFault fault) {
  // There is no default case, so a compiler that warns about switches can point out an enumerator
  // added without a name. The return after it serves values outside the enum.
  switch (fault) {
    case BlessFault::none:
      return "none";
    case BlessFault::unknown_build:
      return "unknown_build";
    case BlessFault::unknown_case:
      return "unknown_case";
    case BlessFault::no_reason:
      return "no_reason";
    case BlessFault::reason_not_text:
      return "reason_not_text";
    case BlessFault::no_run:
      return "no_run";
    case BlessFault::run_not_ended:
      return "run_not_ended";
    case BlessFault::run_kept_small:
      return "run_kept_small";
    case BlessFault::run_timed_out:
      return "run_timed_out";
    case BlessFault::unreadable_baseline:
      return "unreadable_baseline";
    case BlessFault::trail:
      return "trail";
    case BlessFault::cannot_store:
      return "cannot_store";
    case BlessFault::cannot_record:
      return "cannot_record";
  }
  return "none";
}

// The digest is the SHA-256 of a text with one line "HEX  NAME" per file, sorted by name. It
// depends on names and contents only, so a copy of a baseline elsewhere has the same digest. On
// failure it returns "" and sets `error`.
std::string baseline_digest(const std::string& directory, std::string& error) {
  error.clear();
  std::vector<std::string> names;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory, ec)) {
    const std::string name = entry.path().filename().string();
    std::error_code e;
    // The link test is needed as well, because is_regular_file follows links and would accept a
    // link to a regular file.
    if (entry.is_symlink(e) || !entry.is_regular_file(e)) {
      error = entry.path().string() + " is not a regular file; a baseline holds files only";
      return "";
    }
    // A line feed in a name could make one file's line look like two, and two different
    // directories could then yield the same text.
    if (name.find_first_of("\n\\") != std::string::npos) {
      error = printable(entry.path().string()) + ": a baseline's file names hold no line feed or backslash";
      return "";
    }
    names.push_back(name);
  }
  // When the directory cannot be opened the loop body simply does not run, so the error has to be
  // picked up here, or it would pass for an empty baseline.
  if (ec) {
    error = "cannot read " + directory + ": " + ec.message();
    return "";
  }
  // Directory order is unspecified; without sorting, the same files could give different digests.
  std::sort(names.begin(), names.end());
  std::string lines;
  for (const std::string& name : names) {
    const std::string hex = sha256_file_hex(path_in(directory, name), error);
    if (hex.empty()) return "";
    lines.append(hex).append("  ").append(name).append("\n");
  }
  return sha256_hex(std::as_bytes(std::span(lines.data(), lines.size())));
}

// The pointer goes into suite.builds, so it lasts only as long as that vector is unchanged.
// bless_run also relies on this to work out the index.
const SuiteBuild* find_build(const Suite& suite, std::string_view name) {
  for (const SuiteBuild& b : suite.builds) {
    if (b.name == name) return &b;
  }
  return nullptr;
}

const SuiteCase* find_case(const Suite& suite, std::string_view name) {
  for (const SuiteCase& c : suite.cases) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

std::string history_path(const SuiteBuild& build) { return path_in(build.baselines, kHistoryFile); }

BlessResult bless_run(const Suite& suite, std::string_view build_name, std::string_view case_name,
                      const std::string& reason, const std::string& when) {
  BlessResult r;
  Blessing& b = r.blessing;
  b.when = when;
  b.build = build_name;
  b.kase = case_name;
  b.reason = reason;
  // Returns a copy of `r` as filled so far, so a refusal carries the details known by then: an
  // unknown build leaves `trail` unset, an unknown case does not.
  auto refuse = [&r](BlessFault fault, std::string why) {
    r.fault = fault;
    r.error = std::move(why);
    return r;
  };
  const SuiteBuild* build = find_build(suite, build_name);
  if (build == nullptr) {
    return refuse(BlessFault::unknown_build,
                  "the suite " + suite.file + " has no build '" + printable(build_name) + "'");
  }
  r.trail = history_path(*build);
  const SuiteCase* kase = find_case(suite, case_name);
  if (kase == nullptr) {
    return refuse(BlessFault::unknown_case,
                  "the suite " + suite.file + " has no case '" + printable(case_name) + "'");
  }
  if (blank(reason)) {
    return refuse(BlessFault::no_reason,
                  "a blessing needs a reason: say with --reason TEXT why this run is the build's baseline");
  }
  if (!utf8_text(reason)) return refuse(BlessFault::reason_not_text, "the reason is not UTF-8 text");
  // Subtracting the start of each vector from the found pointers gives the indexes that run_order
  // works with.
  const RunPick pick{static_cast<size_t>(build - suite.builds.data()),
                     static_cast<size_t>(kase - suite.cases.data())};
  const RunOrder order = run_order(suite, pick);
  const std::string run_words = "the run of build " + build->name + " on case " + kase->name;
  b.results = order.directory;
  b.baseline = blessed_directory(*build, *kase);
  b.command = build->command;

  struct stat st {};
  // lstat looks at the entry itself, so a link to a directory is recognised as a link and refused
  // below.
  if (::lstat(order.directory.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      return refuse(BlessFault::no_run, "there is no run of build " + build->name + " on case " + kase->name +
                                            " in " + order.directory + "; make one with sstkit suite run");
    }
    return refuse(BlessFault::no_run, "cannot look at " + order.directory + ": " + std::strerror(errno));
  }
  if (S_ISLNK(st.st_mode)) {
    return refuse(BlessFault::no_run,
                  order.directory + " is a symbolic link; the suite reads runs only inside its results");
  }
  if (!S_ISDIR(st.st_mode)) return refuse(BlessFault::no_run, order.directory + " is not a run's directory");
  const RunOutcome outcome = read_outcome(order.directory);
  // Only a run that did not start or did not end properly is refused; one that ended with a
  // failure status can be blessed.
  if (!outcome.ran || !outcome.error.empty()) {
    return refuse(BlessFault::run_not_ended, run_words + " did not end: " + outcome.error);
  }
  if (outcome.timed_out) {
    return refuse(BlessFault::run_timed_out, run_words + " was stopped at its time limit; it is no baseline");
  }
  if (std::string why = outcome_keys(order.directory, b.run); !why.empty()) {
    return refuse(BlessFault::run_not_ended, run_words + " did not end: " + why);
  }
  // A digest here means the listing itself was not kept, and store_baseline could not copy it.
  if (!small_listing_digest(order.directory).empty()) {
    return refuse(BlessFault::run_kept_small,
                  run_words + " was judged OK and kept small, without its listing; make it again "
                              "with sstkit suite run --keep all to bless it");
  }
  const std::string outcome_file = path_in(order.directory, kOutcomeFile);
  // The time of the outcome file's last change is taken as the end of the run. If it cannot be
  // read, `ended` stays empty, which read_blessing accepts.
  if (::stat(outcome_file.c_str(), &st) == 0) b.ended = utc_text(st.st_mtime);

  // This has to come before the store: baseline_for may name the very directory that
  // store_baseline is about to replace, and its old digest could not be taken afterwards.
  const std::string before = baseline_for(*build, *kase);
  if (baseline_exists(before)) {
    std::string why;
    const std::string digest = baseline_digest(before, why);
    if (digest.empty()) {
      return refuse(BlessFault::unreadable_baseline,
                    "cannot digest the baseline build " + build->name + " is judged against now: " + why);
    }
    b.replaced = ReplacedBaseline{before, digest};
  }

  std::error_code ec;
  // The trail lives in the baselines directory, and O_CREAT makes the file but not its directory.
  fs::create_directories(build->baselines, ec);
  if (ec) return refuse(BlessFault::trail, "cannot create " + build->baselines + ": " + ec.message());
  TrailFile trail;
  std::string text;
  // From here to the return the trail is locked, so a second blessing into the same baselines
  // directory waits and `text` stays current.
  if (std::string why = trail.open(r.trail, text); !why.empty()) return refuse(BlessFault::trail, why);
  b.sha256 = kDigestPlaceholder;
  // Rehearsed before anything is stored: a trail that is too long or does not parse stops the
  // blessing while the old baseline is still in place.
  if (std::string why = trail_refusal(r.trail, text, blessing_text(b)); !why.empty()) {
    return refuse(BlessFault::trail, why);
  }
  // Cleared so that a refusal by store_baseline does not hand back the placeholder as if it were a
  // digest.
  b.sha256.clear();

  if (std::string why = store_baseline(order, outcome, b.baseline, when); !why.empty()) {
    return refuse(BlessFault::cannot_store, why);
  }
  // Past this point the new baseline is in place and is not undone, so the remaining failures say
  // both that the run is blessed and that the trail lacks it.
  const std::string not_recorded =
      run_words + " is blessed in " + b.baseline + ", but the trail " + r.trail + " does not record it: ";
  std::string why;
  // Taken from the stored directory rather than the run's, since the baseline also holds
  // kBaselineFile.
  b.sha256 = baseline_digest(b.baseline, why);
  if (b.sha256.empty()) return refuse(BlessFault::cannot_record, not_recorded + why);
  if (std::string failed = trail.append(joint(text) + blessing_text(b), text.size()); !failed.empty()) {
    return refuse(BlessFault::cannot_record, not_recorded + failed);
  }
  return r;
}

// An empty `build` or `kase` matches everything.
HistoryRead read_history(const Suite& suite, std::string_view build, std::string_view kase) {
  HistoryRead h;
  for (const SuiteBuild& b : suite.builds) {
    if (!build.empty() && b.name != build) continue;
    const std::string path = history_path(b);
    // Builds may share a baselines directory and so a trail; reading it once per build would list
    // its blessings repeatedly.
    if (std::find(h.trails.begin(), h.trails.end(), path) != h.trails.end()) continue;
    h.trails.push_back(path);
    std::vector<Blessing> read;
    // One unreadable trail voids the whole answer, so a partial history is not taken for a full
    // one. `trails` keeps the paths tried, the failing one last.
    if (std::string why = read_trail(path, read); !why.empty()) {
      h.error = why;
      h.blessings.clear();
      return h;
    }
    for (Blessing& blessing : read) {
      // The build is tested again here, as a shared trail also holds the blessings of other
      // builds.
      if ((build.empty() || blessing.build == build) && (kase.empty() || blessing.kase == kase)) {
        h.blessings.push_back(std::move(blessing));
      }
    }
  }
  // `when` is compared as text, which matches time order as long as the values share one
  // fixed-width UTC form such as 2001-02-03T04:05:06Z. Equal times keep the order in which they
  // were read.
  std::stable_sort(h.blessings.begin(), h.blessings.end(),
                   [](const Blessing& x, const Blessing& y) { return x.when < y.when; });
  return h;
}

}  // namespace sstwalk::kit
