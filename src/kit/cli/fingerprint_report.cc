/*
 * Turns the record and listing parts of a fingerprint into the sentences and JSON objects a
 * command's report is made of. The functions keep no state: each reads its arguments and returns a
 * new value, which the caller places in its own text or document. records_words builds on
 * status_words, and both depend on the status agreeing with the optional fields.
 */
#include "kit/cli/fingerprint_report.h"

#include "kit/cli/json_values.h"

namespace sstwalk::kit {
namespace {

using nlohmann::json;

// Only 1 takes the singular, so zero gives "0 records".
std::string count_words(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string status_words(const RecordsPrint& r) {
  // A damaged status requires first_damaged and an incomplete one requires cut, as both are
  // dereferenced untested. There is no default case, so a new status would get the wording of an
  // incomplete run.
  switch (r.status) {
    case RecordStatus::whole: return "a whole run";
    case RecordStatus::damaged: {
      std::string out = damaged_run_words(r.damaged, *r.first_damaged);
      // A damaged run can be cut as well; damage decides the status and the cut is added to the
      // sentence.
      if (r.cut) {
        out += "; the file ends " + std::to_string(r.cut->present) + " of 12 bytes into record " +
               std::to_string(r.cut->index);
      }
      return out;
    }
    case RecordStatus::incomplete: break;
  }
  return incomplete_run_words(r.count, *r.cut);
}

std::string records_words(const RecordsPrint& r) {
  // The sentence of an incomplete run counts its whole records itself.
  if (r.status == RecordStatus::incomplete) return status_words(r);
  return count_words(r.count, "record", "records") + ", " + status_words(r);
}

std::string listing_words(const ListingPrint& l) {
  std::string out = count_words(static_cast<uint64_t>(l.steps), "step", "steps") + " in " +
                    (l.own_layout ? "sstwalk's layout" : "another layout");
  // With 960 steps and 40 bytes left over, the text ends in ", then 40 bytes after the last whole
  // step".
  if (l.tail_bytes > 0) {
    out += ", then " + count_words(l.tail_bytes, "byte", "bytes") + " after the last whole step";
  }
  return out;
}

json records_json(const RecordsPrint& r) {
  return {{"file", r.file},
          {"bytes", r.bytes},
          {"count", r.count},
          {"status", status_name(r.status)},
          {"damaged", r.damaged},
          {"cut", r.cut ? json{{"index", r.cut->index}, {"offset", r.cut->offset},
                               {"present", r.cut->present}}
                        : json(nullptr)}};
}

json listing_json(const std::optional<ListingPrint>& l) {
  if (!l) return nullptr;
  return {{"file", l->file},
          {"bytes", l->bytes},
          {"steps", l->steps},
          {"layout", l->own_layout ? "sstwalk" : "other"},
          {"tail_bytes", l->tail_bytes}};
}

json damaged_json(const char* which, const std::vector<DamagedRecord>& damaged,
                  const std::optional<CutRecord>& cut) {
  // Starts as an array so that a run without damage gives [] and not null.
  json list = json::array();
  for (const DamagedRecord& d : damaged) {
    list.push_back({{"file", which}, {"index", d.index}, {"offset", d.offset}, {"what", printable(d.what)}});
  }
  // The cut record comes last, in the same shape as the damaged ones.
  if (cut) {
    list.push_back({{"file", which},
                    {"index", cut->index},
                    {"offset", cut->offset},
                    {"what", "the file ends " + std::to_string(cut->present) +
                                 " of 12 bytes into it (an incomplete run)"}});
  }
  return list;
}

}  // namespace sstwalk::kit
