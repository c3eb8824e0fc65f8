/*
 * Makes SHA-256 fingerprints of a run, writes them as JSON and reads them back. fingerprint_run
 * digests the record file first and then a listing, whose step count is compared with the records
 * already held in the same MadeFingerprint. What stops the work becomes a fault with an error
 * sentence, while oddities of a readable run are collected in `problems`. On the way back,
 * parse_fingerprint settles format and version, then passes one FormatCheck through the section
 * checks, which recompute what can be derived and refuse a document that contradicts itself. One
 * hash object serves consecutive pieces, so the code relies on finish() leaving it ready for the
 * next.
 */
#include "kit/core/fingerprint/fingerprint.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <initializer_list>
#include <span>

#include "app/step_plan.h"
#include "kit/core/files/byte_source.h"
#include "kit/core/files/path_in.h"
#include "kit/core/files/printable.h"
#include "kit/core/listing/listing.h"
#include "kit/core/listing/listing_values.h"

namespace sstwalk::kit {
namespace {

using nlohmann::json;

constexpr std::string_view kDigestName = "sha256";
// Records lie at a fixed stride and are numbered from 1, so record i starts at byte (i - 1) * 12.
constexpr uint64_t kRecordBytes = 12;
// The longest text a fingerprint carries (a path, what is wrong with a
// record); a longer one is no text this kit wrote.
constexpr size_t kMaxText = 4096;

bool is_directory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Everything that exists and is not a directory passes, not regular files alone.
bool is_file(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Division rounded up: 25 items in blocks of 12 make 3 blocks, 0 items make none. The sum must fit
// in 64 bits; both callers check n against a limit first.
uint64_t blocks_of(uint64_t n, uint64_t per_block) { return (n + per_block - 1) / per_block; }

bool is_blank(std::byte b) {
  const auto c = static_cast<char>(b);
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Bytes [from, to) of a source handed to `hash`, noting whether any of them
// is other than a blank or a line end.
bool add_noting_words(Sha256& hash, const ByteSource& source, uint64_t from, uint64_t to,
                      bool& words) {
  // The buffer is never larger than the range. An empty range skips the loop and returns true with
  // `words` unchanged.
  std::vector<std::byte> piece(static_cast<size_t>(std::min<uint64_t>(to - from, kDigestPieceBytes)));
  while (from < to) {
    const auto n = static_cast<size_t>(std::min<uint64_t>(to - from, piece.size()));
    if (!source.read(from, n, piece.data())) return false;
    const std::span<const std::byte> got(piece.data(), n);
    // Once a word is found the bytes are no longer inspected, but they still have to be hashed.
    if (!words) words = !std::all_of(got.begin(), got.end(), is_blank);
    hash.update(got);
    from += n;
  }
  return true;
}

// The result holds nothing but the fault and its sentence. Assigning it over an existing
// MadeFingerprint therefore drops all that was gathered so far; a listing that is refused also
// takes the finished record print with it.
MadeFingerprint refused(FingerprintFault fault, std::string error) {
  MadeFingerprint m;
  m.fault = fault;
  m.error = std::move(error);
  return m;
}

// The record file: read as compare reads it, then its bytes block by block.
bool print_records(const std::string& run, MadeFingerprint& m) {
  RunRecords records = read_run_records(run);
  // `p` refers into `m`, so each refusal below builds its sentence from p.file before the
  // assignment to `m` clears it.
  RecordsPrint& p = m.print.records;
  p.file = records.path;
  if (!records.ok()) {
    m = refused(records.structural ? FingerprintFault::not_a_run : FingerprintFault::unreadable,
                records.error);
    return false;
  }
  // A file shorter than one record still gets a fingerprint: 5 bytes give count 0 and a cut record
  // with 5 bytes present. Only a file with neither is refused.
  if (records.samples.empty() && !records.cut) {
    m = refused(FingerprintFault::not_a_run,
                records.path + ": the record file holds no records, which no run leaves");
    return false;
  }
  p.count = records.samples.size();
  p.damaged = records.damaged_count;
  p.cut = records.cut;
  // Has to be copied before the list is moved into m.damaged below. The dereference of
  // first_damaged further down relies on the list having an entry whenever damaged_count is above
  // 0.
  if (!records.damaged.empty()) p.first_damaged = records.damaged.front();
  // Damage outranks a cut: a run with both is called damaged, and p.cut still records the cut.
  // check_records applies the same order, so the two must change together.
  p.status = records.damaged_count > 0 ? RecordStatus::damaged
             : records.cut             ? RecordStatus::incomplete
                                       : RecordStatus::whole;
  m.damaged = std::move(records.damaged);
  // The file is opened a second time here, after read_run_records has gone through it, which is
  // why its size is compared with the first reading below.
  const FileSource::Opened file = FileSource::open(p.file);
  if (!file.source) {
    m = refused(FingerprintFault::unreadable, p.file + ": " + file.error);
    return false;
  }
  const ByteSource& source = *file.source;
  p.bytes = source.size();
  // Three records and a cut one of 5 bytes must make 3 * 12 + 5 = 41 bytes.
  if (p.bytes != p.count * kRecordBytes + (p.cut ? p.cut->present : 0)) {
    m = refused(FingerprintFault::unreadable,
                p.file + ": the file holds " + std::to_string(p.bytes) + " bytes, not the " +
                    std::to_string(p.count * kRecordBytes + (p.cut ? p.cut->present : 0)) +
                    " it held a moment before: it changed while it was read");
    return false;
  }
  Sha256 hash;
  // The last block may be shorter than the others. The number of digests equals blocks_of(p.bytes,
  // kBlockRecordBytes), which check_records demands when the file is read back.
  for (uint64_t at = 0; at < p.bytes; at += kBlockRecordBytes) {
    if (!add_range(hash, source, at, std::min(kBlockRecordBytes, p.bytes - at))) {
      m = refused(FingerprintFault::unreadable, p.file + ": " + source.error());
      return false;
    }
    p.blocks.push_back(hash.finish());
  }
  // Damage and a cut are reported but do not refuse the run; its fingerprint is still made.
  if (p.damaged > 0) m.problems.push_back(damaged_run_words(p.damaged, *p.first_damaged));
  if (p.cut) m.problems.push_back(incomplete_run_words(p.count, *p.cut));
  return true;
}

// The listing: statement by statement with the value reader, its bytes
// digested up to the end of the header, of each block and of the last whole
// step, then the rest.
bool print_listing(const std::string& path, MadeFingerprint& m) {
  const FileSource::Opened file = FileSource::open(path);
  if (!file.source) {
    m = refused(FingerprintFault::listing_unreadable, path + ": " + file.error);
    return false;
  }
  const ByteSource& source = *file.source;
  // Filled locally and moved into `m` only at the very end, so `m` never carries a half-made
  // listing print.
  ListingPrint p;
  p.file = path;
  p.bytes = source.size();
  ListingValueReader reader(source);
  StatementValues values;
  auto unreadable = [&] {
    m = refused(FingerprintFault::listing_unreadable, path + ": " + reader.fault());
    return false;
  };
  const ListingValueReader::Result grid = reader.read(ListingStatement::grid_size, values);
  // Asked before the result is judged, so that a failing read is not reported as a file of the
  // wrong kind.
  if (reader.read_failed()) return unreadable();
  if (grid != ListingValueReader::Result::ok) {
    m = refused(FingerprintFault::not_a_listing,
                path + ": not sstwalk's listing: " +
                    (grid == ListingValueReader::Result::end ? std::string("it holds no values")
                                                             : reader.fault()));
    return false;
  }
  // `end` is the byte after the last part that was read whole. If the echo cannot be read, the
  // header stops after the grid size, no steps are tried and the rest counts as tail.
  uint64_t end = reader.position();
  bool whole = reader.read(ListingStatement::echo, values) == ListingValueReader::Result::ok;
  if (whole) end = reader.position();
  Sha256 hash;
  uint64_t hashed = 0;
  // Digests from where the previous digest stopped, so header, blocks and tail adjoin and leave no
  // byte out. `to` must not lie before `hashed`, as the difference is unsigned.
  auto digest_to = [&](uint64_t to) {
    const bool read = add_range(hash, source, hashed, to - hashed);
    hashed = to;
    return read;
  };
  if (!digest_to(end)) return unreadable();
  p.header = hash.finish();
  for (int32_t step = 1; whole && step <= kStepCount; ++step) {
    // A step counts only when each of its statements is read. `end` and p.steps move on together
    // after that, so a step broken halfway falls into the tail.
    for (const ListingStatement s : kStepStatements) {
      if (reader.read(s, values) != ListingValueReader::Result::ok) {
        whole = false;
        break;
      }
    }
    if (!whole) break;
    end = reader.position();
    p.steps = step;
    // Blocks end where a step ends, so their length in bytes follows the text and may differ from
    // block to block.
    if (step % kBlockSteps == 0) {
      if (!digest_to(end)) return unreadable();
      p.blocks.push_back(hash.finish());
    }
  }
  // The loop takes any result but ok as the end of the steps; a read failure has to be told apart
  // here, before the remaining bytes are taken for a tail.
  if (reader.read_failed()) return unreadable();
  // Digests the steps after the last full block. Were kBlockSteps 100, a listing of 250 steps
  // would give blocks of 100, 100 and 50, the 3 that blocks_of(250, 100) expects on reading.
  if (p.steps % kBlockSteps != 0) {
    if (!digest_to(end)) return unreadable();
    p.blocks.push_back(hash.finish());
  }
  p.own_layout = reader.own_layout();
  p.tail_bytes = p.bytes - end;
  // Blanks and line ends after the last step enter the tail digest but raise no problem; only
  // other bytes do.
  bool words = false;
  if (!add_noting_words(hash, source, end, p.bytes, words)) {
    m = refused(FingerprintFault::listing_unreadable, path + ": " + source.error());
    return false;
  }
  p.tail = hash.finish();
  // Needs the record print to be complete, so print_records must have succeeded on the same `m`.
  const RecordsPrint& r = m.print.records;
  if (static_cast<uint64_t>(p.steps) != r.count) {
    m.problems.push_back("the listing " + path + " holds " + std::to_string(p.steps) +
                         (p.steps == 1 ? " step" : " steps") + ", the record file " +
                         std::to_string(r.count) + (r.count == 1 ? " record" : " records"));
  }
  if (words) {
    m.problems.push_back("the listing " + path + " goes on past its last whole step (step " +
                         std::to_string(p.steps) + "): " + std::to_string(p.tail_bytes) +
                         " bytes follow it");
  }
  m.print.listing = std::move(p);
  return true;
}

// ---------------------------------------------------------------------------
// The file read back.

// Checks a parsed document against the format; the first problem found is
// kept, named by its key ("records.count").
class FormatCheck {
 public:
  const std::string& problem() const { return problem_; }

  // Returns false so that a check can end with `return fail(...)`. Later calls keep the earlier
  // sentence, which is the one the user sees.
  bool fail(std::string what) {
    if (problem_.empty()) problem_ = std::move(what);
    return false;
  }

  // An object holding exactly these keys.
  bool object(const json& j, const std::string& where, std::initializer_list<const char*> keys) {
    // Callers index the object with [] afterwards, which a const json allows only for keys that
    // exist, so this check has to pass first.
    if (!j.is_object()) return fail(where + " is not an object");
    for (const char* key : keys) {
      if (!j.contains(key)) return fail(where + " has no \"" + key + "\"");
    }
    // All wanted keys are present by now, so a differing size can only mean extra ones; the search
    // finds one to name.
    if (j.size() != keys.size()) {
      for (const auto& [key, value] : j.items()) {
        if (std::find_if(keys.begin(), keys.end(), [&](const char* k) { return key == k; }) ==
            keys.end()) {
          return fail(where + " holds the key \"" + printable(key) + "\", which the format has not");
        }
      }
    }
    return true;
  }

  bool count(const json& j, const std::string& where, uint64_t max, uint64_t& out) {
    // The parser stores integers without a minus sign as unsigned, so -1, 3.0 and "3" are all
    // refused here.
    if (!j.is_number_unsigned()) return fail(where + " is not a count");
    // `out` is set before the limit is tested and can hold a value over `max` when false is
    // returned; the caller must then drop the result, as parse_fingerprint does.
    out = j.get<uint64_t>();
    if (out > max) return fail(where + " is " + std::to_string(out) + ", more than " + std::to_string(max));
    return true;
  }

  bool text(const json& j, const std::string& where, std::string& out) {
    if (!j.is_string()) return fail(where + " is not a text");
    out = j.get<std::string>();
    if (out.size() > kMaxText) return fail(where + " is longer than any this kit writes");
    return true;
  }

  bool digest(const json& j, const std::string& where, Sha256Digest& out) {
    if (!j.is_string() || !digest_from_hex(j.get<std::string>(), out)) {
      return fail(where + " is not a SHA-256 digest (64 lowercase hexadecimal digits)");
    }
    return true;
  }

  bool digests(const json& j, const std::string& where, uint64_t n, const std::string& why,
               std::vector<Sha256Digest>& out) {
    if (!j.is_array()) return fail(where + " is not a list of digests");
    // n comes from a count that has already been checked, so the list is sized only after its
    // length agrees with the rest of the document.
    if (j.size() != n) {
      return fail(where + " holds " + std::to_string(j.size()) + " digests, not the " +
                  std::to_string(n) + " of " + why);
    }
    out.resize(j.size());
    for (size_t k = 0; k < j.size(); ++k) {
      // The position goes into the name, so a bad third digest is reported as "records.blocks[2]".
      if (!digest(j[k], where + "[" + std::to_string(k) + "]", out[k])) return false;
    }
    return true;
  }

 private:
  std::string problem_;
};

bool check_records(FormatCheck& c, const json& j, RecordsPrint& r) {
  if (!c.object(j, "records", {"file", "bytes", "count", "status", "damaged", "first_damaged",
                               "cut", "blocks"})) {
    return false;
  }
  // The longest record file the format admits: kStepCount whole records and a cut one that lacks a
  // single byte.
  constexpr uint64_t kMaxBytes = kRecordBytes * static_cast<uint64_t>(kStepCount) + kRecordBytes - 1;
  std::string status;
  // The order matters: `damaged` is limited by r.count, which the check two lines before it has
  // just filled.
  if (!c.text(j["file"], "records.file", r.file) ||
      !c.count(j["bytes"], "records.bytes", kMaxBytes, r.bytes) ||
      !c.count(j["count"], "records.count", static_cast<uint64_t>(kStepCount), r.count) ||
      !c.text(j["status"], "records.status", status) ||
      !c.count(j["damaged"], "records.damaged", r.count, r.damaged)) {
    return false;
  }
  // The count is derivable from the size and must agree with it: 41 bytes hold 3 records, with 5
  // bytes over.
  if (r.count != r.bytes / kRecordBytes) {
    return c.fail("records.count is " + std::to_string(r.count) + ", but " +
                  std::to_string(r.bytes) + " bytes hold " + std::to_string(r.bytes / kRecordBytes) +
                  " records");
  }
  const uint64_t rest = r.bytes % kRecordBytes;
  // `cut` has to be null exactly when the size is a multiple of 12.
  if (j["cut"].is_null() != (rest == 0)) {
    return c.fail(rest == 0 ? "records.cut names a cut record, but the bytes end at a record's end"
                            : "records.cut is null, but the bytes end inside a record");
  }
  if (rest > 0) {
    CutRecord cut;
    if (!c.object(j["cut"], "records.cut", {"index", "offset", "present"}) ||
        !c.count(j["cut"]["index"], "records.cut.index", r.count + 1, cut.index) ||
        !c.count(j["cut"]["offset"], "records.cut.offset", r.bytes, cut.offset) ||
        !c.count(j["cut"]["present"], "records.cut.present", kRecordBytes - 1, cut.present)) {
      return false;
    }
    // All three values follow from the size: for 41 bytes the cut record must have index 4, offset
    // 36 and 5 bytes present.
    if (cut.index != r.count + 1 || cut.offset != r.count * kRecordBytes || cut.present != rest) {
      return c.fail("records.cut is not the record the bytes end inside (record " +
                    std::to_string(r.count + 1) + ", " + std::to_string(rest) + " bytes of it)");
    }
    r.cut = cut;
  }
  if (r.count == 0 && !r.cut) return c.fail("records holds no records, which no run leaves");
  if (j["first_damaged"].is_null() != (r.damaged == 0)) {
    return c.fail("records.first_damaged does not agree with records.damaged");
  }
  if (r.damaged > 0) {
    DamagedRecord d;
    const json& f = j["first_damaged"];
    if (!c.object(f, "records.first_damaged", {"index", "offset", "what"}) ||
        !c.count(f["index"], "records.first_damaged.index", r.count, d.index) ||
        !c.count(f["offset"], "records.first_damaged.offset", r.bytes, d.offset) ||
        !c.text(f["what"], "records.first_damaged.what", d.what)) {
      return false;
    }
    // Index 0 is refused first, because index - 1 would wrap around. Record 3 must have offset 24.
    if (d.index == 0 || d.offset != (d.index - 1) * kRecordBytes) {
      return c.fail("records.first_damaged is not a record at sstwalk's 12-byte stride");
    }
    r.first_damaged = std::move(d);
  }
  // The status is worked out again from the damage and the cut, and the stored word is accepted
  // only if it says the same.
  const RecordStatus expected = r.damaged > 0 ? RecordStatus::damaged
                                : r.cut       ? RecordStatus::incomplete
                                              : RecordStatus::whole;
  if (status != status_name(expected)) {
    return c.fail("records.status is \"" + printable(status) + "\" where the records say \"" +
                  std::string(status_name(expected)) + "\"");
  }
  r.status = expected;
  return c.digests(j["blocks"], "records.blocks", blocks_of(r.bytes, kBlockRecordBytes),
                   std::to_string(r.bytes) + " bytes", r.blocks);
}

bool check_listing(FormatCheck& c, const json& j, ListingPrint& l) {
  if (!c.object(j, "listing", {"file", "bytes", "steps", "layout", "header", "blocks", "tail"})) {
    return false;
  }
  uint64_t steps = 0;
  std::string layout;
  if (!c.text(j["file"], "listing.file", l.file) ||
      !c.count(j["bytes"], "listing.bytes", UINT64_MAX, l.bytes) ||
      !c.count(j["steps"], "listing.steps", static_cast<uint64_t>(kStepCount), steps) ||
      !c.text(j["layout"], "listing.layout", layout) ||
      !c.digest(j["header"], "listing.header", l.header)) {
    return false;
  }
  // count() has limited `steps` to kStepCount, so the narrowing keeps the value.
  l.steps = static_cast<int32_t>(steps);
  if (layout != "sstwalk" && layout != "other") {
    return c.fail("listing.layout is \"" + printable(layout) + "\", not \"sstwalk\" or \"other\"");
  }
  l.own_layout = layout == "sstwalk";
  // The checks run left to right and stop at the first failure: `tail` is proved to be an object
  // with both keys before they are indexed, and its size may not exceed that of the listing.
  if (!c.digests(j["blocks"], "listing.blocks", blocks_of(steps, kBlockSteps),
                 std::to_string(steps) + " steps", l.blocks) ||
      !c.object(j["tail"], "listing.tail", {"bytes", "sha256"}) ||
      !c.count(j["tail"]["bytes"], "listing.tail.bytes", l.bytes, l.tail_bytes) ||
      !c.digest(j["tail"]["sha256"], "listing.tail.sha256", l.tail)) {
    return false;
  }
  return true;
}

ReadFingerprint not_a_fingerprint(const std::string& path, const std::string& why) {
  ReadFingerprint r;
  r.fault = FingerprintFault::not_a_fingerprint;
  r.error = path + ": " + why;
  return r;
}

}  // namespace

// These words are stored in fingerprint files and compared by check_records; changing one would
// make files written earlier fail as damaged.
std::string_view status_name(RecordStatus status) {
  switch (status) {
    case RecordStatus::whole: return "whole";
    case RecordStatus::damaged: return "damaged";
    case RecordStatus::incomplete: break;
  }
  return "incomplete";
}

std::string_view fault_name(FingerprintFault fault) {
  switch (fault) {
    case FingerprintFault::none: return "";
    case FingerprintFault::unreadable: return "unreadable";
    case FingerprintFault::not_a_run: return "not_a_run";
    case FingerprintFault::listing_unreadable: return "listing_unreadable";
    case FingerprintFault::not_a_listing: return "not_a_listing";
    case FingerprintFault::not_a_fingerprint: return "not_a_fingerprint";
    case FingerprintFault::newer_version: break;
  }
  return "newer_version";
}

MadeFingerprint fingerprint_run(const std::string& run, const std::string& listing) {
  MadeFingerprint m;
  // When the records are refused, `m` holds only the fault and the listing is not looked at.
  if (!print_records(run, m)) return m;
  std::string listing_path = listing;
  // The listing in the run directory is optional and skipped when absent. One named by the caller
  // goes straight to print_listing, where failing to open it is a fault.
  if (listing_path.empty() && is_directory(run)) {
    const std::string in_run = path_in(run, kRunListingName);
    if (is_file(in_run)) listing_path = in_run;
  }
  // The returned bool can be ignored, since print_listing leaves either the listing or the refusal
  // in `m`.
  if (!listing_path.empty()) print_listing(listing_path, m);
  return m;
}

// The ordered JSON type keeps keys in the order they are inserted, so the order of the assignments
// below is the order in the file.
std::string fingerprint_file_text(const Fingerprint& print) {
  using ordered = nlohmann::ordered_json;
  auto hex_list = [](const std::vector<Sha256Digest>& digests) {
    ordered list = ordered::array();
    for (const Sha256Digest& d : digests) list.push_back(digest_hex(d));
    return list;
  };
  const RecordsPrint& r = print.records;
  ordered records;
  records["file"] = r.file;
  records["bytes"] = r.bytes;
  records["count"] = r.count;
  records["status"] = std::string(status_name(r.status));
  records["damaged"] = r.damaged;
  // Null is written first so that the key is there even without damage: the reader requires every
  // key, and takes null to mean none. `cut` and `listing` are treated the same way.
  records["first_damaged"] = nullptr;
  if (r.first_damaged) {
    records["first_damaged"] = {{"index", r.first_damaged->index},
                                {"offset", r.first_damaged->offset},
                                {"what", r.first_damaged->what}};
  }
  records["cut"] = nullptr;
  if (r.cut) {
    records["cut"] = {{"index", r.cut->index}, {"offset", r.cut->offset}, {"present", r.cut->present}};
  }
  records["blocks"] = hex_list(r.blocks);
  ordered doc;
  doc["format"] = std::string(kFingerprintFormat);
  doc["version"] = kFingerprintVersion;
  doc["block_steps"] = kBlockSteps;
  doc["digest"] = std::string(kDigestName);
  doc["records"] = std::move(records);
  doc["listing"] = nullptr;
  if (print.listing) {
    const ListingPrint& l = *print.listing;
    ordered listing;
    listing["file"] = l.file;
    listing["bytes"] = l.bytes;
    listing["steps"] = l.steps;
    listing["layout"] = l.own_layout ? "sstwalk" : "other";
    listing["header"] = digest_hex(l.header);
    listing["blocks"] = hex_list(l.blocks);
    listing["tail"] = {{"bytes", l.tail_bytes}, {"sha256", digest_hex(l.tail)}};
    doc["listing"] = std::move(listing);
  }
  // A path may hold bytes that are not UTF-8, on which dump would throw by default; the `replace`
  // handler writes a replacement character for them instead.
  return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

ReadFingerprint parse_fingerprint(std::string_view text, const std::string& path) {
  json doc;
  try {
    doc = json::parse(text.begin(), text.end());
  } catch (const json::parse_error& e) {
    return not_a_fingerprint(path, "a damaged fingerprint file: not a whole JSON document (it "
                                   "breaks at byte " + std::to_string(e.byte) + ")");
  }
  // Format and version are settled before the strict key check, so that other JSON files and newer
  // fingerprints get their own message and are not called damaged.
  if (!doc.is_object() || !doc.contains("format")) {
    return not_a_fingerprint(path, "a JSON document, but not a fingerprint of a run (it has no "
                                   "\"format\")");
  }
  if (!doc["format"].is_string()) {
    return not_a_fingerprint(path, "a JSON document, but not a fingerprint of a run: its "
                                   "\"format\" is not a text");
  }
  if (doc["format"] != kFingerprintFormat) {
    return not_a_fingerprint(path, "a JSON document, but not a fingerprint of a run: its format is \"" +
                                       printable(doc["format"].get<std::string>()) + "\", not \"" +
                                       std::string(kFingerprintFormat) + "\"");
  }
  // A missing version becomes a null value, which the next test refuses together with 0, negative
  // numbers and texts.
  const json& version = doc.contains("version") ? doc["version"] : json();
  if (!version.is_number_unsigned() || version.get<uint64_t>() == 0) {
    return not_a_fingerprint(path, "a damaged fingerprint file: its version is not a number "
                                   "from 1 on");
  }
  if (version.get<uint64_t>() > static_cast<uint64_t>(kFingerprintVersion)) {
    ReadFingerprint r;
    r.fault = FingerprintFault::newer_version;
    r.error = path + ": a fingerprint of version " + std::to_string(version.get<uint64_t>()) +
              ", newer than version " + std::to_string(kFingerprintVersion) +
              ", the one this sstkit reads: read it with a newer sstkit";
    return r;
  }
  FormatCheck c;
  ReadFingerprint r;
  // `ok` chains the checks: each runs only if those before it passed, and the first one proves
  // that the keys read below exist.
  bool ok = c.object(doc, "the document",
                     {"format", "version", "block_steps", "digest", "records", "listing"});
  // Digests over blocks of another length would not line up with those made here, so a different
  // block size is refused.
  if (ok && doc["block_steps"] != kBlockSteps) {
    ok = c.fail("block_steps is not " + std::to_string(kBlockSteps));
  }
  if (ok && doc["digest"] != kDigestName) ok = c.fail("digest is not \"sha256\"");
  ok = ok && check_records(c, doc["records"], r.print.records);
  if (ok && !doc["listing"].is_null()) {
    ListingPrint l;
    ok = check_listing(c, doc["listing"], l);
    // Moved even when the check failed; `r` is then abandoned in favour of the error below.
    r.print.listing = std::move(l);
  }
  if (!ok) return not_a_fingerprint(path, "a damaged fingerprint file: " + c.problem());
  return r;
}

ReadFingerprint read_fingerprint(const std::string& path) {
  ReadFingerprint r;
  const FileSource::Opened file = FileSource::open(path);
  if (!file.source) {
    r.fault = FingerprintFault::unreadable;
    r.error = path + ": " + file.error;
    return r;
  }
  const uint64_t size = file.source->size();
  // Tested before the text is allocated, so a huge file named by mistake is not loaded into
  // memory.
  if (size > kFingerprintFileBytes) {
    return not_a_fingerprint(path, "holds " + std::to_string(size) +
                                       " bytes, more than any fingerprint file (" +
                                       std::to_string(kFingerprintFileBytes) + ")");
  }
  std::string text(static_cast<size_t>(size), '\0');
  if (!file.source->read(0, text.size(), reinterpret_cast<std::byte*>(text.data()))) {
    r.fault = FingerprintFault::unreadable;
    r.error = path + ": " + file.source->error();
    return r;
  }
  return parse_fingerprint(text, path);
}

// A cheap first guess: the first byte that is not blank must be '{'. Other JSON objects pass too,
// and only parse_fingerprint can tell them apart. A file that cannot be read, is empty or begins
// with 64 blanks gives false.
bool looks_like_fingerprint(const std::string& path) {
  const FileSource::Opened file = FileSource::open(path);
  if (!file.source) return false;
  constexpr size_t kLooked = 64;
  std::byte head[kLooked];
  const auto n = static_cast<size_t>(std::min<uint64_t>(file.source->size(), kLooked));
  if (!file.source->read(0, n, head)) return false;
  for (size_t k = 0; k < n; ++k) {
    if (is_blank(head[k])) continue;
    return static_cast<char>(head[k]) == '{';
  }
  return false;
}

}  // namespace sstwalk::kit
