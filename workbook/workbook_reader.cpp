#include "workbook/workbook_reader.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "io/grid_writer.h"
#include "io/platform.h"
#include "workbook/ods_table.h"
#include "workbook/workbook_parts.h"

namespace {

constexpr char office_document_type[] = "/officeDocument";
constexpr char worksheet_type[] = "/worksheet";
constexpr char shared_strings_type[] = "/sharedStrings";
// The namespace of a <sheet>'s r:id in the strict form too.
constexpr char strict_relationships_namespace[] =
    "http://purl.oclc.org/ooxml/officeDocument/relationships";

class StringSource : public ByteSource {
 public:
  explicit StringSource(const std::string& text) : text_(text) {}
  std::size_t read(unsigned char* buffer, std::size_t capacity) override {
    const std::size_t size = std::min(capacity, text_.size() - next_);
    std::memcpy(buffer, text_.data() + next_, size);
    next_ += size;
    return size;
  }

 private:
  const std::string& text_;
  std::size_t next_ = 0;
};

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A relationship's target, as a part name: relative to the folder of the part whose
// relationships these are, or from the package's root where it starts with "/". Its "."
// segments are dropped and each ".." takes the segment before it away, as in a URI.
std::string part_name(const std::string& folder, std::string_view target) {
  const std::string path =
      target.substr(0, 1) == "/" ? std::string(target.substr(1)) : folder + std::string(target);
  std::vector<std::string_view> segments;
  for (std::size_t start = 0;;) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view segment = std::string_view(path).substr(start, slash - start);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (segment != ".") {
      segments.push_back(segment);
    }
    if (slash == path.size()) break;
    start = slash + 1;
  }
  std::string name;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) name += '/';
    name += segments[i];
  }
  return name;
}

std::string folder_of(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// The relationships of a part: for each, `found(id, type, target)` until it returns true.
template <typename Found>
bool each_relationship(const std::string& xml, Found found) {
  StringSource source(xml);
  XmlScanner scanner(source);
  for (;;) {
    const XmlScanner::Event event = scanner.next();
    if (event == XmlScanner::Event::done) return true;
    if (event == XmlScanner::Event::broken) return false;
    if ((event == XmlScanner::Event::start || event == XmlScanner::Event::empty) &&
        scanner.name() == "Relationship") {
      std::string id;
      std::string type;
      std::string target;
      if (scanner.attribute("Id", id) && scanner.attribute("Type", type) &&
          scanner.attribute("Target", target) && found(id, type, target)) {
        return true;
      }
    }
  }
}

// The shared strings in order: for each, `found(index, raw, whole)` with its <t> texts, raw
// (a CDATA section's '&' and '<' as XML writes them), without the phonetic readings, no more
// once `kept` bytes are (`whole` false where some were left), until it returns true. False
// where the part goes on past max_shared_strings_size, of which no more is read.
template <typename Found>
bool each_shared_string(ByteSource& source, std::size_t kept, Found found) {
  XmlScanner scanner(source);
  std::uint64_t index = 0;
  bool in_text = false;
  bool phonetic = false;
  bool whole = true;
  std::string raw;
  for (;;) {
    const XmlScanner::Event event = scanner.next();
    if (event == XmlScanner::Event::done || event == XmlScanner::Event::broken) return true;
    if (scanner.position() > WorkbookReader::max_shared_strings_size) return false;
    const std::string_view name = scanner.name();
    if ((event == XmlScanner::Event::end || event == XmlScanner::Event::empty) && name == "si") {
      if (found(index, raw, whole)) return true;
      ++index;
      raw.clear();
      in_text = false;
      phonetic = false;
      whole = true;
    } else if (event == XmlScanner::Event::start && name == "rPh") {
      phonetic = true;
    } else if (event == XmlScanner::Event::end && name == "rPh") {
      phonetic = false;
    } else if (event == XmlScanner::Event::start && name == "t") {
      in_text = !phonetic;
    } else if (event == XmlScanner::Event::end && name == "t") {
      in_text = false;
    } else if (event == XmlScanner::Event::text && in_text && whole) {
      const std::string_view text = scanner.text();
      if (!scanner.cdata() && raw.size() + text.size() <= kept) {
        raw.append(text);
        continue;
      }
      for (const char c : text) {
        if (raw.size() >= kept) {
          whole = false;
          break;
        }
        if (scanner.cdata() && c == '&') {
          raw += "&amp;";
        } else if (scanner.cdata() && c == '<') {
          raw += "&lt;";
        } else {
          raw += c;
        }
      }
    }
  }
}

// Adds `index` to `indices` while they are fewer than `most`.
void keep_index(std::vector<std::uint64_t>& indices, std::size_t most, std::uint64_t index) {
  if (indices.size() < most) indices.push_back(index);
}

// Whether the workbook asks for every formula to be computed again when it is opened:
// <calcPr fullCalcOnLoad="1"/> (or "true").
bool formulas_computed_on_load(const std::string& book) {
  StringSource source(book);
  XmlScanner scanner(source);
  for (;;) {
    const XmlScanner::Event event = scanner.next();
    if (event == XmlScanner::Event::done || event == XmlScanner::Event::broken) return false;
    std::string value;
    if ((event == XmlScanner::Event::start || event == XmlScanner::Event::empty) &&
        scanner.name() == "calcPr" && scanner.attribute("fullCalcOnLoad", value)) {
      return value == "1" || value == "true";
    }
  }
}

}  // namespace

bool WorkbookReader::read_part(const std::string& name, std::string& data,
                               WorkbookProblem& problem) {
  const ZipMember* member = zip_.find(name);
  if (member == nullptr) return false;
  ZipProblem zip_problem = ZipProblem::none;
  if (zip_.read_whole(*member, max_part_size, data, zip_problem)) return true;
  problem =
      zip_problem == ZipProblem::encrypted ? WorkbookProblem::encrypted : WorkbookProblem::broken;
  return false;
}

WorkbookProblem WorkbookReader::open() {
  if (!zip_.read_directory()) return WorkbookProblem::broken;
  WorkbookProblem problem = WorkbookProblem::none;
  std::string data;
  // An OpenDocument file names its kind in its first member.
  if (zip_.find(ods_mimetype_part) != nullptr && read_part(ods_mimetype_part, data, problem) &&
      data.rfind(opendocument_type_prefix, 0) == 0) {
    return data == ods_spreadsheet_type ? open_ods() : WorkbookProblem::not_workbook;
  }
  if (problem != WorkbookProblem::none) return problem;
  return open_xlsx();
}

WorkbookProblem WorkbookReader::open_ods() {
  opendocument_ = true;
  const ZipMember* member = zip_.find(ods_content_part);
  if (member == nullptr) return WorkbookProblem::no_sheet;
  sheet_ = zip_.open(*member);
  text_ = std::make_unique<OdsTableText>(*sheet_);
  return WorkbookProblem::none;
}

WorkbookProblem WorkbookReader::open_xlsx() {
  WorkbookProblem problem = WorkbookProblem::none;
  std::string data;
  if (!read_part("_rels/.rels", data, problem)) {
    return problem != WorkbookProblem::none ? problem : WorkbookProblem::not_workbook;
  }
  std::string workbook;
  if (!each_relationship(data,
                         [&](std::string_view, std::string_view type, std::string_view target) {
                           if (!ends_with(type, office_document_type)) return false;
                           workbook = part_name("", target);
                           return true;
                         })) {
    return WorkbookProblem::broken;
  }
  if (workbook.empty() || !read_part(workbook, data, problem)) {
    return problem != WorkbookProblem::none ? problem : WorkbookProblem::not_workbook;
  }
  const std::string book = std::move(data);
  const std::string folder = folder_of(workbook);
  const std::string relationships = folder + "_rels/" + workbook.substr(folder.size()) + ".rels";
  if (!read_part(relationships, data, problem)) {
    return problem != WorkbookProblem::none ? problem : WorkbookProblem::no_sheet;
  }
  std::map<std::string, std::string, std::less<>> worksheets;  // their parts by relationship
  if (!each_relationship(
          data, [&](std::string_view id, std::string_view type, std::string_view target) {
            if (ends_with(type, worksheet_type))
              worksheets.insert_or_assign(std::string(id), part_name(folder, target));
            if (ends_with(type, shared_strings_type)) shared_strings_ = part_name(folder, target);
            return false;
          })) {
    return WorkbookProblem::broken;
  }
  // The first <sheet> that is a worksheet: chart sheets and dialog sheets, which hold no cells,
  // may come before it.
  std::string sheet;
  {
    StringSource source(book);
    XmlScanner scanner(source);
    XmlNamespaces namespaces;
    for (;;) {
      const XmlScanner::Event event = scanner.next();
      if (event == XmlScanner::Event::broken) return WorkbookProblem::broken;
      if (event == XmlScanner::Event::done) break;
      namespaces.follow(scanner, event);
      std::string id;
      if ((event == XmlScanner::Event::start || event == XmlScanner::Event::empty) &&
          scanner.name() == "sheet" &&
          (namespaces.attribute(scanner, xlsx_relationships_namespace, "id", id) ||
           namespaces.attribute(scanner, strict_relationships_namespace, "id", id))) {
        const auto found = worksheets.find(id);
        if (found != worksheets.end()) {
          sheet = found->second;
          break;
        }
      }
    }
  }
  const ZipMember* member = sheet.empty() ? nullptr : zip_.find(sheet);
  if (member == nullptr) return WorkbookProblem::no_sheet;
  // The empty shared strings, found before the sheet is read, as the file has one position:
  // the first max_empty_shared_strings of them (a spreadsheet keeps one of each text).
  // So are the shared strings that are the top-down marker and the alpha marker, and those
  // that are a number (the first NumberStrings::max_count of them), each list on its own.
  std::vector<std::uint64_t> empty_strings;
  std::vector<std::uint64_t> marker_strings;
  std::vector<std::uint64_t> alpha_strings;
  NumberStrings number_strings;
  const ZipMember* strings = shared_strings_.empty() ? nullptr : zip_.find(shared_strings_);
  if (strings != nullptr) {
    const std::unique_ptr<ZipMemberSource> source = zip_.open(*strings);
    std::string decoded;
    std::string field;
    // Enough raw XML for a number's characters, each perhaps written as a reference.
    if (!each_shared_string(*source, max_number_text_size * 8,
                            [&](std::uint64_t index, const std::string& raw, bool whole) {
                              if (raw.empty() && whole) {
                                keep_index(empty_strings, max_empty_shared_strings, index);
                              } else if (!whole || !decode_xml_text(raw, decoded)) {
                                // cut, or no XML text: a text that is none of them
                              } else if (is_marker_word(decoded, top_down_marker)) {
                                keep_index(marker_strings, max_marker_shared_strings, index);
                              } else if (is_marker_word(decoded, alpha_marker)) {
                                keep_index(alpha_strings, max_marker_shared_strings, index);
                              } else if (text_number_field(decoded, field)) {
                                number_strings.add(index, field);
                              }
                              return empty_strings.size() == max_empty_shared_strings &&
                                     marker_strings.size() == max_marker_shared_strings &&
                                     alpha_strings.size() == max_marker_shared_strings &&
                                     number_strings.full();
                            })) {
      return WorkbookProblem::broken;
    }
  }
  sheet_ = zip_.open(*member);
  auto sheet_text = std::make_unique<SheetXmlText>(*sheet_);
  sheet_text->set_empty_shared_strings(std::move(empty_strings));
  sheet_text->set_marker_shared_strings(std::move(marker_strings), std::move(alpha_strings));
  sheet_text->set_number_shared_strings(std::move(number_strings));
  sheet_text->set_formulas_stale(formulas_computed_on_load(book));
  text_ = std::move(sheet_text);
  return WorkbookProblem::none;
}

WorkbookProblem WorkbookReader::read_problem() const {
  if (sheet_ && sheet_->problem() == ZipProblem::encrypted) return WorkbookProblem::encrypted;
  if (sheet_ && sheet_->problem() == ZipProblem::broken) return WorkbookProblem::broken;
  if (text_ && text_->broken()) return WorkbookProblem::broken;
  return WorkbookProblem::none;
}

const TextCell* WorkbookReader::text_cell(std::int64_t line, std::int64_t column) {
  if (!texts_looked_up_) look_up_shared_texts();
  const auto found =
      std::find_if(shown_cells_.begin(), shown_cells_.end(),
                   [&](const TextCell& cell) { return cell.row == line && cell.column == column; });
  return found != shown_cells_.end() ? &*found : nullptr;
}

bool WorkbookReader::stale_formula_at(std::int64_t line, std::int64_t column) {
  const TextCell* cell = text_cell(line, column);
  return cell != nullptr && cell->stale_formula;
}

bool WorkbookReader::text_cell_at(std::int64_t line, std::int64_t column) {
  const TextCell* cell = text_cell(line, column);
  return cell != nullptr && cell->is_text;
}

bool WorkbookReader::text_at(std::int64_t line, std::int64_t column, std::size_t limit,
                             std::string& shown) {
  const TextCell* cell = text_cell(line, column);
  if (cell == nullptr) return false;
  shown = shown_text(cell->text, limit);
  return true;
}

// The kept cells with the texts of their shared strings, in one pass over them.
void WorkbookReader::look_up_shared_texts() {
  shown_cells_ = text_->text_cells();
  texts_looked_up_ = true;
  auto left = static_cast<std::size_t>(std::count_if(
      shown_cells_.begin(), shown_cells_.end(), [](const TextCell& cell) { return cell.shared; }));
  const ZipMember* strings =
      left > 0 && !shared_strings_.empty() ? zip_.find(shared_strings_) : nullptr;
  if (strings == nullptr) return;
  sheet_.reset();  // the file has one position: the sheet is read no more
  const std::unique_ptr<ZipMemberSource> source = zip_.open(*strings);
  each_shared_string(*source, 4096, [&](std::uint64_t index, const std::string& raw, bool) {
    for (TextCell& cell : shown_cells_) {
      if (!cell.shared || cell.shared_index != index) continue;
      if (!decode_xml_text(raw, cell.text)) cell.text = raw;
      cell.shared = false;
      --left;
    }
    return left == 0;
  });
}

bool encrypted_package(std::FILE* file) {
  // The header: the sector size's power of two at 0x1E, the first directory sector at 0x30.
  unsigned char header[512];
  if (!seek_file(file, 0) || std::fread(header, 1, sizeof header, file) != sizeof header) {
    return false;
  }
  const unsigned shift = header[0x1E] | (static_cast<unsigned>(header[0x1F]) << 8);
  if (shift != 9 && shift != 12) return false;
  const std::uint32_t first = static_cast<std::uint32_t>(header[0x30]) |
                              (static_cast<std::uint32_t>(header[0x31]) << 8) |
                              (static_cast<std::uint32_t>(header[0x32]) << 16) |
                              (static_cast<std::uint32_t>(header[0x33]) << 24);
  const std::size_t sector_size = std::size_t{1} << shift;
  std::string sector(sector_size, '\0');
  if (!seek_file(file, (static_cast<std::uint64_t>(first) + 1) << shift) ||
      std::fread(sector.data(), 1, sector_size, file) != sector_size) {
    return false;
  }
  // Directory entries of 128 bytes, each starting with its name in UTF-16LE.
  static const char name[] = "EncryptedPackage";
  std::string utf16;
  for (const char c : std::string_view(name)) utf16 += std::string{c, '\0'};
  for (std::size_t entry = 0; entry + 128 <= sector_size; entry += 128) {
    if (sector.compare(entry, utf16.size(), utf16) == 0) return true;
  }
  return false;
}

WorkbookKind zip_workbook_kind(std::FILE* file) {
  WorkbookReader reader(file);
  if (reader.open() != WorkbookProblem::none) return WorkbookKind::none;
  return reader.opendocument() ? WorkbookKind::ods : WorkbookKind::xlsx;
}
