// make-program-docs PAGES MANDIR COMPLETION
//
// Writes the man pages of sstwalk and sstkit into MANDIR and sstkit's bash
// completion into the file COMPLETION, each from one source, so that they
// cannot drift from the programs:
//   - sstkit's command table (build_command_line, kit/cli/command.h): every
//     command and suite subcommand --help lists, its description, usage,
//     options and footer, as CLI11 holds them;
//   - a hand-written page body per page in PAGES (docs/man): NAME.md for the
//     page NAME.1 (sstkit-suite-run.md for `sstkit suite run`).
//
// Pages. sstkit.1 and one sstkit-COMMAND.1 per command (sstkit-suite-run.1
// for a suite subcommand) have NAME (the description's first clause),
// SYNOPSIS (the usage), DESCRIPTION (the whole description, the footer's
// notes, then the body's DESCRIPTION), COMMANDS (for a command that has
// subcommands), OPTIONS (every option and positional --help lists, with its
// type, count, and what it needs or excludes), EXIT STATUS (the footer's
// "Exit status:" part), then the body's other sections, EXAMPLES and SEE
// ALSO. A body gives no NAME, SYNOPSIS, OPTIONS or EXIT STATUS of an sstkit
// page: those are the table's. sstwalk.1 has no command line behind it (the
// program ignores its arguments): its body gives every section.
//
// Bodies are a small Markdown: "# SECTION" headings; paragraphs; "- " list
// items, continued by lines indented by two blanks; code blocks indented by
// four; `code` in bold, *words* in italics, and page references such as
// sstkit-check(1) in bold.
//
// Completion. One bash function, _sstkit, registered for sstkit: at the
// first word the commands, after `suite` its subcommands, after "-" the
// options of the command reached (-h and --help included), after an option
// that takes a value its choices (--from-order auto|little|big), directories
// for a DIR, nothing for a number or a name, else file names; file names
// elsewhere.
//
// Exit status: 0 written (a command without a body is said on standard error,
// and its page lacks the body's sections); 1 a body that names no page, a
// body with a section that is the table's, or a file that cannot be written;
// 2 a usage error. -h or --help prints the usage and writes nothing.
#include <CLI/CLI.hpp>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kit/cli/command.h"
#include "kit/suite/provenance.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: make-program-docs PAGES MANDIR COMPLETION\n"
    "Writes the man pages of sstwalk and sstkit into MANDIR (sstwalk.1, sstkit.1 and\n"
    "one sstkit-COMMAND.1 per command), from sstkit's command table and the page\n"
    "bodies in PAGES (docs/man/NAME.md), and sstkit's bash completion into the file\n"
    "COMPLETION, from the command table.\n"
    "Exit status: 0 written; 1 a page body that cannot be used or a file that cannot\n"
    "be written; 2 a usage error.\n";

// The sections a body may not give an sstkit page: the command table's.
const std::set<std::string> kTableSections = {"NAME", "SYNOPSIS", "OPTIONS", "EXIT STATUS"};

struct Failure {
  std::string what;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool blank(const std::string& line) { return line.find_first_not_of(' ') == std::string::npos; }

bool starts_with(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

// `list` with `item` added, after `separator` unless it is the first.
void append(std::string& list, const char* separator, const std::string& item) {
  if (!list.empty()) list += separator;
  list += item;
}

// ---------------------------------------------------------------------------
// Roff.

// Text for roff: a backslash printed as one, every hyphen a minus (options
// and names stay copyable).
std::string escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

// One input line of roff: a line that begins with a control character is
// kept as text.
std::string text_line(const std::string& text) {
  if (!text.empty() && (text[0] == '.' || text[0] == '\'')) return "\\&" + text + "\n";
  return text + "\n";
}

std::string bold(const std::string& text) { return "\\fB" + escape(text) + "\\fR"; }
std::string italic(const std::string& text) { return "\\fI" + escape(text) + "\\fR"; }

// A body's inline marks: `code` bold, *words* italic, NAME(N) bold.
std::string inline_marks(const std::string& text) {
  std::string out;
  size_t k = 0;
  while (k < text.size()) {
    const char c = text[k];
    const size_t end = (c == '`' || c == '*') ? text.find(c, k + 1) : std::string::npos;
    if (end != std::string::npos && end > k + 1) {
      const std::string inner = text.substr(k + 1, end - k - 1);
      out += c == '`' ? bold(inner) : italic(inner);
      k = end + 1;
      continue;
    }
    // A page reference: a name of letters, digits and hyphens before "(N)".
    if (std::isalpha(static_cast<unsigned char>(c)) &&
        (k == 0 || !std::isalnum(static_cast<unsigned char>(text[k - 1])))) {
      size_t e = k;
      while (e < text.size() && (std::isalnum(static_cast<unsigned char>(text[e])) || text[e] == '-')) ++e;
      if (e + 2 < text.size() && text[e] == '(' && std::isdigit(static_cast<unsigned char>(text[e + 1])) &&
          text[e + 2] == ')') {
        out += bold(text.substr(k, e - k)) + text.substr(e, 3);
        k = e + 3;
        continue;
      }
      out += escape(text.substr(k, e - k));
      k = e;
      continue;
    }
    out += escape(std::string(1, c));
    ++k;
  }
  return out;
}

std::string preformatted(const std::vector<std::string>& lines, size_t indent) {
  std::string out = ".PP\n.RS 4\n.nf\n";
  for (const std::string& line : lines) {
    out += text_line(escape(line.size() > indent ? line.substr(indent) : ""));
  }
  return out + ".fi\n.RE\n";
}

// A body's Markdown as roff.
std::string markdown_roff(const std::vector<std::string>& lines) {
  std::string out;
  size_t i = 0;
  while (i < lines.size()) {
    const std::string& line = lines[i];
    if (blank(line)) {
      ++i;
    } else if (starts_with(line, "    ")) {
      std::vector<std::string> block;
      while (i < lines.size() &&
             (starts_with(lines[i], "    ") ||
              (blank(lines[i]) && i + 1 < lines.size() && starts_with(lines[i + 1], "    ")))) {
        block.push_back(lines[i++]);
      }
      out += preformatted(block, 4);
    } else if (starts_with(line, "- ")) {
      std::string item = line.substr(2);
      for (++i; i < lines.size() && starts_with(lines[i], "  ") && !blank(lines[i]) &&
                !starts_with(lines[i], "    ");
           ++i) {
        item += " " + lines[i].substr(lines[i].find_first_not_of(' '));
      }
      out += ".IP \\(bu 2\n" + text_line(inline_marks(item));
    } else {
      std::string paragraph;
      while (i < lines.size() && !blank(lines[i]) && !starts_with(lines[i], "    ") &&
             !starts_with(lines[i], "- ")) {
        append(paragraph, " ", lines[i++]);
      }
      out += ".PP\n" + text_line(inline_marks(paragraph));
    }
  }
  return out;
}

// Text the program prints (a description, a footer) as roff: its paragraphs
// filled, its indented lines (examples, tables) kept as they are.
std::string help_roff(const std::string& text) {
  std::string out;
  std::string paragraph;
  std::vector<std::string> block;
  auto flush = [&] {
    if (!paragraph.empty()) out += ".PP\n" + text_line(escape(paragraph));
    if (!block.empty()) out += preformatted(block, 2);
    paragraph.clear();
    block.clear();
  };
  for (const std::string& line : lines_of(text)) {
    if (blank(line)) {
      flush();
    } else if (starts_with(line, "  ")) {
      if (!paragraph.empty()) flush();
      block.push_back(line);
    } else {
      if (!block.empty()) flush();
      append(paragraph, " ", line);
    }
  }
  flush();
  return out;
}

// ---------------------------------------------------------------------------
// Page bodies.

struct Body {
  bool found = false;
  std::vector<std::pair<std::string, std::vector<std::string>>> sections;  // in order

  const std::vector<std::string>* section(const std::string& name) const {
    for (const auto& [n, lines] : sections) {
      if (n == name) return &lines;
    }
    return nullptr;
  }
};

Body read_body(const fs::path& path) {
  Body body;
  std::ifstream in(path);
  if (!in) return body;
  body.found = true;
  for (std::string line; std::getline(in, line);) {
    if (starts_with(line, "# ")) {
      body.sections.push_back({line.substr(2), {}});
    } else if (body.sections.empty()) {
      if (!blank(line)) throw Failure{path.string() + ": text before the first \"# SECTION\" heading"};
    } else {
      body.sections.back().second.push_back(line);
    }
  }
  return body;
}

// ---------------------------------------------------------------------------
// sstkit's pages.

// A command reached from the program: its words ("suite run"), its page name
// ("sstkit-suite-run").
struct Command {
  const CLI::App* app;
  std::string words;
  std::string page;
};

std::vector<const CLI::App*> visible_subcommands(const CLI::App* app) {
  return app->get_subcommands([](const CLI::App* s) { return !s->get_group().empty(); });
}

std::vector<const CLI::Option*> visible_options(const CLI::App* app) {
  return app->get_options([](const CLI::Option* o) { return !o->get_group().empty(); });
}

std::vector<Command> commands_of(const CLI::App& program) {
  std::vector<Command> commands;
  for (const CLI::App* c : visible_subcommands(&program)) {
    commands.push_back({c, c->get_name(), "sstkit-" + c->get_name()});
    for (const CLI::App* s : visible_subcommands(c)) {
      commands.push_back({s, c->get_name() + " " + s->get_name(),
                          "sstkit-" + c->get_name() + "-" + s->get_name()});
    }
  }
  return commands;
}

std::string joined(const std::string& text) {
  std::string out;
  for (const std::string& line : lines_of(text)) {
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    append(out, " ", line.substr(start));
  }
  return out;
}

// The description's first clause, as a man page's NAME gives it: up to the
// first ". ", ": " or "; ", without its full stop, its first letter lower case
// unless the word is a name (PLplot).
std::string summary(const std::string& description) {
  std::string text = joined(description);
  size_t end = text.size();
  for (const char* mark : {". ", ": ", "; "}) end = std::min(end, text.find(mark));
  text = text.substr(0, end);
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (text.size() > 1 && std::islower(static_cast<unsigned char>(text[1]))) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

// The footer split where "Exit status:" begins: the notes before it, the
// statuses after it.
std::pair<std::string, std::string> split_footer(const std::string& footer) {
  const size_t at = footer.find("Exit status:");
  if (at == std::string::npos) return {footer, ""};
  return {footer.substr(0, at), footer.substr(at + std::strlen("Exit status:"))};
}

// An entry of a list as a sentence: the program's words (lower case, as
// --help gives them: "print one JSON document ..."), a full stop at the end.
std::string sentence(std::string text) {
  if (!text.empty() && text.back() != '.') text += ".";
  return text;
}

std::string status_entry(const std::string& status, const std::string& text) {
  return ".TP\n" + bold(status) + "\n" + text_line(escape(sentence(text)));
}

// A status number at the start of `text` and the blank after it: the
// number's length, 0 when `text` does not start so.
size_t status_number(const std::string& text, size_t from) {
  size_t end = from;
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
  return end > from && end < text.size() && text[end] == ' ' ? end - from : 0;
}

// The statuses as a list, from either form a footer gives them: one line a
// status ("  0  text", continued further in), or one sentence ("0 written;
// 1 ...; 2 ...").
std::string exit_status_roff(const std::string& statuses) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const std::string& line : lines_of(statuses)) {
    const size_t digits = starts_with(line, "  ") ? status_number(line, 2) : 0;
    if (digits > 0 && line.compare(2 + digits, 2, "  ") == 0) {
      rows.push_back({line.substr(2, digits), line.substr(4 + digits)});
    } else if (!rows.empty() && !blank(line)) {
      append(rows.back().second, " ", line.substr(line.find_first_not_of(' ')));
    }
  }
  if (rows.empty()) {
    // "N text; N text; ...": each piece from a number to the "; " before the next.
    const std::string text = joined(statuses);
    size_t at = 0;
    while (at < text.size()) {
      const size_t digits = status_number(text, at);
      if (digits == 0) return ".PP\n" + text_line(escape(text));
      size_t end = text.find("; ", at);
      while (end != std::string::npos && status_number(text, end + 2) == 0) end = text.find("; ", end + 2);
      const size_t stop = end == std::string::npos ? text.size() : end;
      rows.push_back({text.substr(at, digits), text.substr(at + digits + 1, stop - at - digits - 1)});
      at = end == std::string::npos ? text.size() : end + 2;
    }
  }
  std::string out;
  for (const auto& [status, text] : rows) out += status_entry(status, text);
  return out;
}

std::string option_roff(const CLI::Option* o) {
  std::string head;
  if (o->get_positional()) {
    head = italic(o->get_name(true, false));
  } else {
    for (const std::string& s : o->get_snames()) append(head, ", ", bold("-" + s));
    for (const std::string& l : o->get_lnames()) append(head, ", ", bold("--" + l));
  }
  if (o->get_type_size() != 0 && !o->get_type_name().empty()) {
    head += " " + italic(o->get_type_name());
    if (o->get_expected_max() >= CLI::detail::expected_max_vector_size) {
      head += " ...";
    } else if (o->get_expected_min() > 1) {
      head += " x " + std::to_string(o->get_expected_min());
    }
  }
  const std::string text = sentence(o->get_description());
  std::string more;
  if (o->get_required()) more += " Required.";
  if (!o->get_default_str().empty()) more += " Default: " + o->get_default_str() + ".";
  auto names = [](const std::set<CLI::Option*>& set) {
    std::string list;
    for (const CLI::Option* n : set) append(list, ", ", n->get_name());
    return list;
  };
  if (!o->get_needs().empty()) more += " Needs " + names(o->get_needs()) + ".";
  if (!o->get_excludes().empty()) more += " Not with " + names(o->get_excludes()) + ".";
  return ".TP\n" + text_line(head) + text_line(escape(text + more));
}

std::string synopsis_roff(const CLI::App* app, const std::string& words) {
  std::string out = bold(words.empty() ? "sstkit" : "sstkit " + words);
  bool options = false;
  for (const CLI::Option* o : visible_options(app)) options = options || !o->get_positional();
  if (options) out += " [" + italic("OPTIONS") + "]";
  const CLI::Formatter formatter;
  for (const CLI::Option* o : visible_options(app)) {
    if (!o->get_positional()) continue;
    const std::string name = o->get_name(true, false);
    std::string usage = formatter.make_option_usage(o);
    const size_t at = usage.find(name);
    out += " " + escape(usage.substr(0, at)) + italic(name) + escape(usage.substr(at + name.size()));
  }
  if (!visible_subcommands(app).empty()) out += " " + italic("COMMAND") + " ...";
  return out + "\n";
}

std::string commands_roff(const CLI::App* app, const std::string& page) {
  std::string out;
  for (const CLI::App* s : visible_subcommands(app)) {
    out += ".TP\n" + bold(s->get_name()) + "\n" + text_line(escape(sentence(summary(s->get_description()))));
    out += "See " + bold(page + "-" + s->get_name()) + "(1).\n";
  }
  return out;
}

struct Section {
  std::string name;
  std::string roff;
};

std::string title_line(const std::string& page) {
  std::string upper = page;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string version(sstwalk::kit::sstkit_version());
  return ".TH " + escape(upper) + " 1 \"\" \"sstwalk " + version + "\" \"sstwalk and sstkit\"\n";
}

std::string assemble(const std::string& page, const std::vector<Section>& sections) {
  std::string out = ".\\\" Made by make-program-docs from sstkit's command table and docs/man/" + page +
                    ".md; edit those.\n" + title_line(page);
  for (const Section& s : sections) out += ".SH " + s.name + "\n" + s.roff;
  return out;
}

// The body's sections that follow the table's: its own, then EXAMPLES and SEE
// ALSO.
void add_body_sections(std::vector<Section>& sections, const Body& body) {
  const std::set<std::string> placed = {"DESCRIPTION", "EXAMPLES", "SEE ALSO"};
  for (const auto& [name, lines] : body.sections) {
    if (placed.count(name) == 0) sections.push_back({name, markdown_roff(lines)});
  }
  for (const char* last : {"EXAMPLES", "SEE ALSO"}) {
    if (const auto* lines = body.section(last)) sections.push_back({last, markdown_roff(*lines)});
  }
}

Body body_for(const fs::path& pages, const std::string& page, std::set<std::string>& used) {
  used.insert(page + ".md");
  Body body = read_body(pages / (page + ".md"));
  if (!body.found) {
    std::cerr << "make-program-docs: warning: no page body " << (pages / (page + ".md")).string()
              << ": " << page << ".1 has no examples and no see also\n";
  }
  for (const auto& [name, lines] : body.sections) {
    if (kTableSections.count(name) != 0) {
      throw Failure{(pages / (page + ".md")).string() + ": " + name +
                    " is made from the command table; the body gives DESCRIPTION, EXAMPLES, SEE ALSO "
                    "and sections of its own"};
    }
  }
  return body;
}

std::string sstkit_page(const CLI::App* app, const std::string& words, const std::string& page,
                        const std::string& program_footer, const Body& body) {
  std::vector<Section> sections;
  const std::string name_text = words.empty() ? "sstkit" : page;
  // The program's description names it first ("sstkit: inspect, ...").
  std::string description_text = app->get_description();
  if (starts_with(description_text, "sstkit: ")) description_text.erase(0, std::strlen("sstkit: "));
  sections.push_back({"NAME", text_line(escape(name_text) + " \\- " + escape(summary(description_text)))});
  std::string synopsis = synopsis_roff(app, words);
  if (words.empty()) synopsis += ".br\n" + bold("sstkit") + " " + bold("--help") + " | " + bold("--version") + "\n";
  sections.push_back({"SYNOPSIS", synopsis});

  auto [notes, statuses] = split_footer(app->get_footer());
  if (statuses.empty()) statuses = split_footer(program_footer).second;
  std::string description = help_roff(app->get_description()) + help_roff(notes);
  if (const auto* lines = body.section("DESCRIPTION")) description += markdown_roff(*lines);
  sections.push_back({"DESCRIPTION", description});
  if (!visible_subcommands(app).empty()) sections.push_back({"COMMANDS", commands_roff(app, page)});

  // The positionals first, as --help lists them.
  std::string options;
  for (const bool positional : {true, false}) {
    for (const CLI::Option* o : visible_options(app)) {
      if (o->get_positional() == positional) options += option_roff(o);
    }
  }
  sections.push_back({"OPTIONS", options});
  sections.push_back({"EXIT STATUS", exit_status_roff(statuses)});
  add_body_sections(sections, body);
  return assemble(page, sections);
}

std::string sstwalk_page(const fs::path& pages, std::set<std::string>& used) {
  used.insert("sstwalk.md");
  const Body body = read_body(pages / "sstwalk.md");
  if (!body.found) throw Failure{(pages / "sstwalk.md").string() + ": missing"};
  std::vector<Section> sections;
  for (const auto& [name, lines] : body.sections) sections.push_back({name, markdown_roff(lines)});
  return assemble("sstwalk", sections);
}

// ---------------------------------------------------------------------------
// The completion.

// Words for compgen -W under IFS=$'\n': one a line, in bash's $'...' quoting.
std::string word_list(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) append(out, "\\n", w);
  return "$'" + out + "'";
}

std::vector<std::string> option_names(const CLI::Option* o) {
  std::vector<std::string> names;
  for (const std::string& s : o->get_snames()) names.push_back("-" + s);
  for (const std::string& l : o->get_lnames()) names.push_back("--" + l);
  return names;
}

// How the value of an option is completed: "words:a b c", "dirs", "none" or
// "files".
std::string value_kind(const CLI::Option* o) {
  const std::string type = o->get_type_name();
  const size_t open = type.find(":{");
  if (open != std::string::npos && type.back() == '}') {
    return "words:" + type.substr(open + 2, type.size() - open - 3);
  }
  const std::string base = type.substr(0, type.find(':'));
  if (base == "DIR") return "dirs";
  static const std::set<std::string> kNotFiles = {"INT", "UINT", "FLOAT", "N", "X", "K",
                                                  "NAME", "GLOB", "STEP|DATE", "VALUE"};
  return kNotFiles.count(base) != 0 ? "none" : "files";
}

std::string completion(const CLI::App& program) {
  struct Place {
    std::string words;
    const CLI::App* app;
  };
  std::vector<Place> places = {{"", &program}};
  for (const Command& c : commands_of(program)) places.push_back({c.words, c.app});

  std::string commands_case, options_case, values_case;
  std::vector<std::string> command_words;
  for (const Place& p : places) {
    if (!p.words.empty()) command_words.push_back("\"" + p.words + "\"");
    std::vector<std::string> subs, options;
    for (const CLI::App* s : visible_subcommands(p.app)) subs.push_back(s->get_name());
    for (const CLI::Option* o : visible_options(p.app)) {
      if (o->get_positional()) continue;
      const std::vector<std::string> names = option_names(o);
      options.insert(options.end(), names.begin(), names.end());
      if (o->get_items_expected_max() == 0) continue;  // a flag
      std::string patterns;
      for (const std::string& n : names) append(patterns, "|", "\"" + p.words + ":" + n + "\"");
      const std::string kind = value_kind(o);
      std::string action;
      if (starts_with(kind, "words:")) {
        std::vector<std::string> choices;
        std::istringstream split(kind.substr(6));
        for (std::string c; std::getline(split, c, ',');) choices.push_back(c);
        action = "COMPREPLY=($(compgen -W " + word_list(choices) + " -- \"$cur\"))";
      } else if (kind == "dirs") {
        action = "compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- \"$cur\"))";
      } else if (kind == "none") {
        action = "COMPREPLY=()";
      } else {
        action = "compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- \"$cur\"))";
      }
      values_case += "    " + patterns + ")\n      " + action + "\n      return ;;\n";
    }
    const std::string label = "\"" + p.words + "\")";
    if (!subs.empty()) commands_case += "    " + label + " commands=" + word_list(subs) + " ;;\n";
    options_case += "    " + label + " options=" + word_list(options) + " ;;\n";
  }

  std::string patterns;
  for (const std::string& w : command_words) append(patterns, "|", w);
  std::string out =
      "# bash completion of sstkit. Made by make-program-docs from sstkit's command table;\n"
      "# edit the commands, not this file.\n"
      "_sstkit() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev= IFS=$'\\n'\n"
      "  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
      "  # The command reached: the words after sstkit that name one, in order.\n"
      "  local place= word i\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    word=${place:+$place }${COMP_WORDS[i]}\n"
      "    case \"$word\" in\n"
      "    " + patterns + ") place=$word ;;\n"
      "    *) break ;;\n"
      "    esac\n"
      "  done\n"
      "  local commands= options=\n"
      "  case \"$place\" in\n" +
      commands_case +
      "  esac\n"
      "  case \"$place\" in\n" +
      options_case +
      "  esac\n"
      "  # The value of the option before the word.\n"
      "  case \"$place:$prev\" in\n" +
      values_case +
      "  esac\n"
      "  if [[ $cur == -* ]]; then\n"
      "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
      "  elif [[ -n $commands ]] && ((i == COMP_CWORD)); then\n"
      "    # Right after the command reached: one of its subcommands.\n"
      "    COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\"))\n"
      "  else\n"
      "    compopt -o filenames 2>/dev/null\n"
      "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
      "  fi\n"
      "}\n"
      "complete -F _sstkit sstkit\n";
  return out;
}

// ---------------------------------------------------------------------------

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) throw Failure{"cannot write " + path.string()};
}

void make_docs(const fs::path& pages, const fs::path& man_dir, const fs::path& completion_file) {
  CLI::App program{"", "sstkit"};
  sstwalk::kit::CommandRunner run;
  sstwalk::kit::build_command_line(program, run);

  std::error_code ec;
  fs::create_directories(man_dir, ec);
  if (ec) throw Failure{"cannot make " + man_dir.string() + ": " + ec.message()};
  // Pages of commands that are gone must not stay.
  for (const auto& entry : fs::directory_iterator(man_dir)) {
    if (entry.path().extension() == ".1") fs::remove(entry.path());
  }

  std::set<std::string> used;
  write_text(man_dir / "sstwalk.1", sstwalk_page(pages, used));
  write_text(man_dir / "sstkit.1",
             sstkit_page(&program, "", "sstkit", program.get_footer(), body_for(pages, "sstkit", used)));
  for (const Command& c : commands_of(program)) {
    write_text(man_dir / (c.page + ".1"),
               sstkit_page(c.app, c.words, c.page, program.get_footer(), body_for(pages, c.page, used)));
  }
  for (const auto& entry : fs::directory_iterator(pages)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".md" && used.count(name) == 0) {
      throw Failure{entry.path().string() + " is the body of no page: no command " + name};
    }
  }

  if (completion_file.has_parent_path()) fs::create_directories(completion_file.parent_path(), ec);
  write_text(completion_file, completion(program));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (argc != 4) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    make_docs(argv[1], argv[2], argv[3]);
  } catch (const Failure& f) {
    std::cerr << "make-program-docs: " << f.what << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "make-program-docs: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
