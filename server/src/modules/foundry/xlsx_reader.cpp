#include "modules/foundry/xlsx_reader.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <expat.h>
#include <fstream>
#include <functional>
#include <map>
#include <minizip/unzip.h>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantlock::api::foundry {

namespace {
// Named inside the anonymous namespace: the server is built in unity batches, and these helpers must not
// meet another file's.
namespace xlsx {

namespace fs = std::filesystem;

constexpr std::size_t kInflateChunk = std::size_t{64} * 1024;
constexpr std::size_t kMaxColumns = 16384; // XFD, the widest a sheet can be
// The spreadsheet program itself stops a cell at 32,767 characters; this only keeps a damaged or hostile
// sheet from growing one cell without end.
constexpr std::size_t kMaxCellBytes = std::size_t{16} * 1024 * 1024;
constexpr std::size_t kRaggedKept = 100;
constexpr char kNamespaceSeparator = '|';

constexpr std::string_view kNotWorkbook =
    "This file is not an Excel workbook; save the sheet as .xlsx or CSV and upload that.";
constexpr std::string_view kNoWorkbook =
    "This file holds no Excel workbook; save the sheet as .xlsx or CSV and upload that.";
constexpr std::string_view kPasswordProtected =
    "This workbook is password-protected; save it without a password and upload it again.";
constexpr std::string_view kOldStyle =
    "Old-style .xls workbooks cannot be read; save the sheet as .xlsx or CSV and upload that.";

std::string damaged(std::string_view detail) {
    return "The workbook is damaged: " + std::string(detail) + ".";
}

std::string size_text(std::uint64_t bytes) {
    if (bytes >= (std::uint64_t{1} << 30) && bytes % (std::uint64_t{1} << 30) == 0) {
        return std::to_string(bytes >> 30) + " GiB";
    }
    if (bytes >= (std::uint64_t{1} << 20) && bytes % (std::uint64_t{1} << 20) == 0) {
        return std::to_string(bytes >> 20) + " MiB";
    }
    return std::to_string(bytes) + " bytes";
}

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// ---- the zip ------------------------------------------------------------------------------------------

// A workbook's zip, read part by part. Every inflated byte counts against one budget.
class ZipParts {
public:
    ZipParts(unzFile handle, std::uint64_t budget) : m_handle(handle), m_budget(budget) {}
    ZipParts(const ZipParts &) = delete;
    ZipParts &operator=(const ZipParts &) = delete;
    ZipParts(ZipParts &&) = delete;
    ZipParts &operator=(ZipParts &&) = delete;
    ~ZipParts() { unzClose(m_handle); }

    // Part names are compared without regard to case, as the package format wants.
    bool has(const std::string &part) { return unzLocateFile(m_handle, part.c_str(), 2) == UNZ_OK; }

    // Hands the part's bytes to `consume` as they inflate; `consume` returns false to stop early.
    Outcome read(const std::string &part, const std::function<bool(std::string_view)> &consume) {
        if (!has(part)) {
            return failed(damaged(part + " is missing"));
        }
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(m_handle, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            return failed(damaged("the zip entry of " + part + " cannot be read"));
        }
        if ((info.flag & 1U) != 0) {
            return failed(std::string(kPasswordProtected));
        }
        if (unzOpenCurrentFile(m_handle) != UNZ_OK) {
            return failed(damaged(part + " is packed in a way this server cannot unpack"));
        }
        std::array<char, kInflateChunk> chunk{};
        bool stopped = false;
        while (true) {
            const int got = unzReadCurrentFile(m_handle, chunk.data(), static_cast<unsigned>(chunk.size()));
            if (got < 0) {
                unzCloseCurrentFile(m_handle);
                return failed(damaged(part + " cannot be unpacked"));
            }
            if (got == 0) {
                break;
            }
            m_used += static_cast<std::uint64_t>(got);
            if (m_used > m_budget) {
                unzCloseCurrentFile(m_handle);
                return failed("The workbook unpacks to more than " + size_text(m_budget) +
                              ", more than this server reads; save the sheet as CSV and upload that.");
            }
            if (!consume(std::string_view(chunk.data(), static_cast<std::size_t>(got)))) {
                stopped = true;
                break;
            }
        }
        // The checksum is checked only once the whole part was read.
        if (unzCloseCurrentFile(m_handle) != UNZ_OK && !stopped) {
            return failed(damaged(part + " fails its checksum"));
        }
        return Done{};
    }

private:
    unzFile m_handle;
    std::uint64_t m_budget;
    std::uint64_t m_used = 0;
};

// ---- XML ----------------------------------------------------------------------------------------------

// The attributes of an element as expat gives them: name, value, name, value, ..., null. With namespace
// processing a namespaced name reads "uri|local"; `namespaced` picks those (r:id, xml:space) over plain ones.
std::optional<std::string_view> attribute(const XML_Char **attributes, std::string_view local,
                                          bool namespaced = false) {
    for (const XML_Char **at = attributes; at[0] != nullptr; at += 2) {
        const std::string_view name = at[0];
        const auto bar = name.rfind(kNamespaceSeparator);
        const bool has_namespace = bar != std::string_view::npos;
        if (has_namespace == namespaced && name.substr(has_namespace ? bar + 1 : 0) == local) {
            return std::string_view(at[1]);
        }
    }
    return std::nullopt;
}

// What a part's parser does with the elements, by their local names (prefixes vary between writers).
class XmlHandler {
public:
    XmlHandler() = default;
    XmlHandler(const XmlHandler &) = delete;
    XmlHandler &operator=(const XmlHandler &) = delete;
    XmlHandler(XmlHandler &&) = delete;
    XmlHandler &operator=(XmlHandler &&) = delete;
    virtual ~XmlHandler() = default;
    virtual void start(std::string_view name, const XML_Char **attributes) = 0;
    virtual void end(std::string_view name) = 0;
    virtual void text(std::string_view /*data*/) {}

    // Stops the parse: with a message for the user, or (empty) because everything needed was read.
    void halt(std::string failure = {}) {
        m_halted = true;
        if (m_failure.empty()) {
            m_failure = std::move(failure);
        }
    }
    bool halted() const { return m_halted; }
    const std::string &failure() const { return m_failure; }

private:
    bool m_halted = false;
    std::string m_failure;
};

// One expat parser over one part. Callbacks run inside expat's C frames, so nothing may be thrown through
// them: an exception (the row sink's) is caught, the parse stopped, and the exception thrown again here.
class XmlParser {
public:
    explicit XmlParser(XmlHandler &handler)
        : m_parser(XML_ParserCreateNS(nullptr, kNamespaceSeparator)), m_handler(handler) {
        if (m_parser == nullptr) {
            throw std::bad_alloc();
        }
        XML_SetUserData(m_parser, this);
        XML_SetElementHandler(m_parser, &XmlParser::on_start, &XmlParser::on_end);
        XML_SetCharacterDataHandler(m_parser, &XmlParser::on_text);
        // Workbook parts never declare a document type; refusing one keeps entity expansion out entirely.
        XML_SetStartDoctypeDeclHandler(m_parser, &XmlParser::on_doctype);
    }
    XmlParser(const XmlParser &) = delete;
    XmlParser &operator=(const XmlParser &) = delete;
    XmlParser(XmlParser &&) = delete;
    XmlParser &operator=(XmlParser &&) = delete;
    ~XmlParser() { XML_ParserFree(m_parser); }

    // False once parsing stopped: an error, or the handler had all it needed.
    bool feed(std::string_view bytes, bool last) {
        if (m_done) {
            return false;
        }
        const auto status = XML_Parse(m_parser, bytes.data(), static_cast<int>(bytes.size()), last ? 1 : 0);
        if (m_exception) {
            std::rethrow_exception(m_exception);
        }
        if (status == XML_STATUS_ERROR && !m_handler.halted()) {
            m_error = "line " + std::to_string(XML_GetCurrentLineNumber(m_parser)) + ": " +
                      XML_ErrorString(XML_GetErrorCode(m_parser));
        }
        m_done = last || status != XML_STATUS_OK || m_handler.halted();
        return !m_done;
    }
    const std::string &error() const { return m_error; }

private:
    static std::string_view local_name(const XML_Char *name) {
        const std::string_view full = name;
        const auto bar = full.rfind(kNamespaceSeparator);
        return bar == std::string_view::npos ? full : full.substr(bar + 1);
    }
    template <typename Call> static void guarded(void *data, Call &&call) {
        auto &self = *static_cast<XmlParser *>(data);
        if (self.m_handler.halted() || self.m_exception) {
            return;
        }
        try {
            call(self.m_handler);
        } catch (...) {
            self.m_exception = std::current_exception();
        }
        if (self.m_handler.halted() || self.m_exception) {
            XML_StopParser(self.m_parser, XML_FALSE);
        }
    }
    static void on_start(void *data, const XML_Char *name, const XML_Char **attributes) {
        guarded(data, [&](XmlHandler &handler) { handler.start(local_name(name), attributes); });
    }
    static void on_end(void *data, const XML_Char *name) {
        guarded(data, [&](XmlHandler &handler) { handler.end(local_name(name)); });
    }
    static void on_text(void *data, const XML_Char *text, int length) {
        guarded(data,
                [&](XmlHandler &handler) { handler.text(std::string_view(text, static_cast<std::size_t>(length))); });
    }
    static void on_doctype(void *data, const XML_Char * /*name*/, const XML_Char * /*system_id*/,
                           const XML_Char * /*public_id*/, int /*has_internal_subset*/) {
        guarded(data, [](XmlHandler &handler) { handler.halt(damaged("a part declares a document type")); });
    }

    XML_Parser m_parser;
    XmlHandler &m_handler;
    std::exception_ptr m_exception;
    std::string m_error;
    bool m_done = false;
};

Outcome parse_part(ZipParts &zip, const std::string &part, XmlHandler &handler) {
    XmlParser parser(handler);
    if (auto read = zip.read(part, [&](std::string_view bytes) { return parser.feed(bytes, false); }); !read) {
        return read;
    }
    parser.feed({}, true);
    if (!handler.failure().empty()) {
        return failed(handler.failure());
    }
    if (!parser.error().empty()) {
        return failed(damaged(part + " is not well-formed XML (" + parser.error() + ")"));
    }
    return Done{};
}

// ---- text ---------------------------------------------------------------------------------------------

bool xml_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trim_xml_space(std::string_view text) {
    while (!text.empty() && xml_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && xml_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<char32_t> escape_at(std::string_view text, std::size_t at) {
    if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') {
        return std::nullopt;
    }
    char32_t code = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int digit = hex_value(text[i]);
        if (digit < 0) {
            return std::nullopt;
        }
        code = code * 16 + static_cast<char32_t>(digit);
    }
    return code;
}

// Workbook text writes characters XML cannot carry (carriage returns, control characters) as _xHHHH_, in
// UTF-16 units; "_x005F_" is the escape for an underscore that would otherwise start one.
std::string decode_escapes(std::string_view text) {
    if (text.find("_x") == std::string_view::npos) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto code = escape_at(text, at);
        if (!code) {
            out += text[at++];
            continue;
        }
        at += 7;
        char32_t unit = *code;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const auto low = escape_at(text, at);
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (*low - 0xDC00);
                at += 7;
            }
        }
        append_utf8(out, unit);
    }
    return out;
}

// The text of a string item (<si> in the shared strings, <is> in a cell): its <t>, or the <t> of each of its
// rich-text runs one after another. Phonetic guides (<rPh>) are not part of the text. Without
// xml:space="preserve" the spaces around a <t> are layout, as the spreadsheet program itself reads them.
class StringItem {
public:
    void start(std::string_view name, const XML_Char **attributes) {
        if (m_preserve.empty()) {
            m_text.clear();
            m_phonetic = 0;
        }
        const auto space = attribute(attributes, "space", true);
        m_preserve.push_back(space ? *space == "preserve" : !m_preserve.empty() && m_preserve.back());
        if (name == "rPh") {
            ++m_phonetic;
        } else if (name == "t" && m_phonetic == 0) {
            m_in_text = true;
            m_piece.clear();
        }
    }
    // True when this closes the item.
    bool end(std::string_view name) {
        if (name == "t" && m_in_text) {
            m_text += m_preserve.back() ? std::string_view(m_piece) : trim_xml_space(m_piece);
            m_in_text = false;
        } else if (name == "rPh") {
            --m_phonetic;
        }
        m_preserve.pop_back();
        return m_preserve.empty();
    }
    // False when the item grew past a cell's size.
    bool text(std::string_view data) {
        if (!m_in_text) {
            return true;
        }
        m_piece += data;
        return m_text.size() + m_piece.size() <= kMaxCellBytes;
    }
    bool open() const { return !m_preserve.empty(); }
    std::string take() { return decode_escapes(m_text); }

private:
    std::string m_text;
    std::string m_piece;
    std::vector<bool> m_preserve; // xml:space in force, per open element of the item
    int m_phonetic = 0;
    bool m_in_text = false;
};

// ---- numbers and dates --------------------------------------------------------------------------------

// The shortest text that reads back as the same number. Plain digits where that stays readable (so an
// identifier of 15 digits does not turn into 1.23e+14), an exponent for the very large and very small.
std::string number_text(double value) {
    if (value == 0) {
        return "0"; // and never "-0"
    }
    std::array<char, 512> buffer{};
    const double magnitude = std::fabs(value);
    const auto result =
        magnitude >= 1e-6 && magnitude < 1e16
            ? std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed)
            : std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return {buffer.data(), result.ptr};
}

enum class CellFormat { Plain, Date, DateTime };

// Built-in number formats that show a date or a time: 14-17 dates, 18-21 times, 22 date and time, 45-47
// minutes and seconds or elapsed hours.
CellFormat builtin_format(long long id) {
    if (id >= 14 && id <= 17) {
        return CellFormat::Date;
    }
    if ((id >= 18 && id <= 22) || (id >= 45 && id <= 47)) {
        return CellFormat::DateTime;
    }
    return CellFormat::Plain;
}

// A custom format code shows a date when it has a date or time token (y, m, d, h, s, AM/PM, elapsed [h] [m]
// [s]) outside quoted text, escaped characters and other [brackets] (colours, conditions, locales).
CellFormat custom_format(std::string_view code) {
    bool date = false;
    bool time = false;
    for (std::size_t at = 0; at < code.size(); ++at) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(code[at])));
        if (c == '"') {
            const auto close = code.find('"', at + 1);
            at = close == std::string_view::npos ? code.size() : close;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++at; // an escaped character, a space the width of one, a fill character
        } else if (c == '[') {
            const auto close = code.find(']', at + 1);
            const auto inside = ascii_lower(code.substr(at + 1, close == std::string_view::npos ? 0 : close - at - 1));
            if (!inside.empty() && inside.find_first_not_of(inside[0]) == std::string::npos &&
                (inside[0] == 'h' || inside[0] == 'm' || inside[0] == 's')) {
                date = time = true;
            }
            at = close == std::string_view::npos ? code.size() : close;
        } else if (iequals(code.substr(at, 7), "general")) {
            at += 6;
        } else if (iequals(code.substr(at, 5), "am/pm") || iequals(code.substr(at, 3), "a/p")) {
            date = time = true;
            at += c == 'a' && iequals(code.substr(at, 5), "am/pm") ? 4 : 2;
        } else if (c == 'y' || c == 'm' || c == 'd') {
            date = true;
        } else if (c == 'h' || c == 's') {
            date = time = true;
        }
    }
    return !date ? CellFormat::Plain : time ? CellFormat::DateTime : CellFormat::Date;
}

// A serial day number as a calendar date (and time). The 1900 system counts 1900-01-01 as day 1 and, as the
// spreadsheet program always has, takes 1900 for a leap year: day 60 is 1900-02-29, a day that never was,
// and from day 61 on it runs one ahead. The 1904 system counts 1904-01-01 as day 0. Numbers outside the
// years 1900 (1904) to 9999 are not dates there either, so they stay numbers.
std::optional<std::string> serial_text(double serial, bool date1904, bool with_time) {
    using namespace std::chrono;
    constexpr double kSecondsPerDay = 86400;
    const double last_day = date1904 ? 2957003 : 2958465; // 9999-12-31
    if (!(serial >= 0) || serial >= last_day + 1) {
        return std::nullopt;
    }
    const auto total_seconds = std::llround(serial * kSecondsPerDay);
    const auto day = total_seconds / 86400;
    const auto second_of_day = total_seconds % 86400;
    if (static_cast<double>(day) > last_day) {
        return std::nullopt;
    }
    std::array<char, 32> out{};
    int length = 0;
    if (!date1904 && day == 60) {
        length = std::snprintf(out.data(), out.size(), "1900-02-29");
    } else {
        const sys_days epoch = date1904   ? sys_days{1904y / January / 1}
                               : day < 60 ? sys_days{1899y / December / 31}
                                          : sys_days{1899y / December / 30};
        const year_month_day date{epoch + days{day}};
        length = std::snprintf(out.data(), out.size(), "%04d-%02u-%02u", static_cast<int>(date.year()),
                               static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    }
    if (with_time) {
        length +=
            std::snprintf(out.data() + length, out.size() - static_cast<std::size_t>(length), " %02lld:%02lld:%02lld",
                          second_of_day / 3600, second_of_day / 60 % 60, second_of_day % 60);
    }
    return std::string(out.data(), static_cast<std::size_t>(length));
}

// A cell of type "d" holds an ISO 8601 date or date-time.
std::string iso_date_text(std::string_view value) {
    const auto digits = [&](std::size_t from, std::size_t count) {
        return value.size() >= from + count && std::all_of(value.begin() + static_cast<std::ptrdiff_t>(from),
                                                           value.begin() + static_cast<std::ptrdiff_t>(from + count),
                                                           [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!(digits(0, 4) && value.size() >= 10 && value[4] == '-' && digits(5, 2) && value[7] == '-' && digits(8, 2))) {
        return std::string(value);
    }
    std::string out(value.substr(0, 10));
    if (value.size() >= 19 && (value[10] == 'T' || value[10] == ' ') && digits(11, 2) && value[13] == ':' &&
        digits(14, 2) && value[16] == ':' && digits(17, 2)) {
        out += ' ';
        out += value.substr(11, 8);
    }
    return out;
}

// ---- the package's parts ------------------------------------------------------------------------------

struct Relationship {
    std::string id;
    std::string type;
    std::string target; // a part name, resolved
};

// The folder of a part, with its slash ("xl/" for "xl/workbook.xml").
std::string folder_of(const std::string &part) {
    const auto slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// A relationship's target as a part name: relative to the folder of the part it belongs to, or absolute
// from the package root; written as a URI, so %20 and friends are decoded.
std::string resolve_target(const std::string &folder, std::string_view target) {
    const auto decoded = percent_decode(target).value_or(std::string(target));
    const std::string path = decoded.starts_with('/') ? decoded.substr(1) : folder + decoded;
    std::vector<std::string> segments;
    std::size_t at = 0;
    while (at <= path.size()) {
        const auto slash = std::min(path.find('/', at), path.size());
        const auto segment = path.substr(at, slash - at);
        if (segment == "..") {
            if (!segments.empty()) {
                segments.pop_back();
            }
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        at = slash + 1;
    }
    std::string out;
    for (const auto &segment : segments) {
        out += (out.empty() ? "" : "/") + segment;
    }
    return out;
}

class RelationshipsHandler : public XmlHandler {
public:
    explicit RelationshipsHandler(std::string folder) : m_folder(std::move(folder)) {}
    void start(std::string_view name, const XML_Char **attributes) override {
        if (name != "Relationship") {
            return;
        }
        const auto mode = attribute(attributes, "TargetMode");
        if (mode && *mode == "External") {
            return;
        }
        m_found.push_back({std::string(attribute(attributes, "Id").value_or("")),
                           std::string(attribute(attributes, "Type").value_or("")),
                           resolve_target(m_folder, attribute(attributes, "Target").value_or(""))});
    }
    void end(std::string_view /*name*/) override {}

    // The first relationship whose type ends in `/kind`.
    const Relationship *of_type(std::string_view kind) const {
        for (const auto &found : m_found) {
            if (ends_with(found.type, "/" + std::string(kind))) {
                return &found;
            }
        }
        return nullptr;
    }
    const Relationship *by_id(std::string_view id) const {
        for (const auto &found : m_found) {
            if (found.id == id) {
                return &found;
            }
        }
        return nullptr;
    }

private:
    std::string m_folder;
    std::vector<Relationship> m_found;
};

// Where a part's relationships are kept: "xl/_rels/workbook.xml.rels" for "xl/workbook.xml".
std::string relationships_part(const std::string &part) {
    const auto folder = folder_of(part);
    return folder + "_rels/" + part.substr(folder.size()) + ".rels";
}

struct SheetEntry {
    std::string relationship;
    bool hidden = false;
};

class WorkbookHandler : public XmlHandler {
public:
    void start(std::string_view name, const XML_Char **attributes) override {
        if (!m_root_seen) {
            m_root_seen = true;
            m_is_workbook = name == "workbook";
            if (!m_is_workbook) {
                halt();
            }
            return;
        }
        if (name == "workbookPr") {
            const auto value = attribute(attributes, "date1904");
            m_date1904 = value && (*value == "1" || *value == "true");
        } else if (name == "sheet") {
            const auto state = attribute(attributes, "state");
            m_sheets.push_back({std::string(attribute(attributes, "id", true).value_or("")),
                                state && (*state == "hidden" || *state == "veryHidden")});
        }
    }
    void end(std::string_view /*name*/) override {}
    bool is_workbook() const { return m_is_workbook; }
    bool date1904() const { return m_date1904; }
    const std::vector<SheetEntry> &sheets() const { return m_sheets; } // in tab order

private:
    bool m_date1904 = false;
    std::vector<SheetEntry> m_sheets;
    bool m_root_seen = false;
    bool m_is_workbook = false;
};

// Which cell styles show their numbers as dates: styles.xml's cellXfs, in order (a cell's s="n" indexes
// them), each naming a number format that is built in or defined in numFmts.
class StylesHandler : public XmlHandler {
public:
    void start(std::string_view name, const XML_Char **attributes) override {
        if (name == "numFmt") {
            const auto id = parse_unsigned(attribute(attributes, "numFmtId").value_or(""));
            if (id) {
                m_custom[static_cast<long long>(*id)] = custom_format(attribute(attributes, "formatCode").value_or(""));
            }
        } else if (name == "cellXfs") {
            m_in_cell_formats = true;
        } else if (name == "xf" && m_in_cell_formats) {
            m_format_ids.push_back(
                static_cast<long long>(parse_unsigned(attribute(attributes, "numFmtId").value_or("0")).value_or(0)));
        }
    }
    void end(std::string_view name) override {
        if (name == "cellXfs") {
            m_in_cell_formats = false;
        }
    }
    // numFmts may come after cellXfs in a loosely written file, so formats are matched up at the end.
    std::vector<CellFormat> cell_formats() const {
        std::vector<CellFormat> formats;
        formats.reserve(m_format_ids.size());
        for (const auto id : m_format_ids) {
            const auto custom = m_custom.find(id);
            formats.push_back(custom != m_custom.end() ? custom->second : builtin_format(id));
        }
        return formats;
    }

private:
    std::map<long long, CellFormat> m_custom;
    std::vector<long long> m_format_ids;
    bool m_in_cell_formats = false;
};

// The shared strings, packed into one buffer: a sheet of a million distinct strings costs their text and
// an offset each.
class SharedStrings {
public:
    void add(std::string_view text) {
        m_text += text;
        m_ends.push_back(m_text.size());
    }
    std::optional<std::string_view> at(std::size_t index) const {
        if (index >= m_ends.size()) {
            return std::nullopt;
        }
        const auto begin = index == 0 ? 0 : m_ends[index - 1];
        return std::string_view(m_text).substr(begin, m_ends[index] - begin);
    }
    std::size_t bytes() const { return m_text.size(); }

private:
    std::string m_text;
    std::vector<std::size_t> m_ends;
};

class SharedStringsHandler : public XmlHandler {
public:
    SharedStringsHandler(SharedStrings &strings, std::uint64_t limit) : m_strings(strings), m_limit(limit) {}
    void start(std::string_view name, const XML_Char **attributes) override {
        if (name == "si" || m_item.open()) {
            m_item.start(name, attributes);
        }
    }
    void end(std::string_view name) override {
        if (m_item.open() && m_item.end(name)) {
            m_strings.add(m_item.take());
            if (m_strings.bytes() > m_limit) {
                halt("The workbook's shared text is larger than " + size_text(m_limit) +
                     ", more than this server holds; save the sheet as CSV and upload that.");
            }
        }
    }
    void text(std::string_view data) override {
        if (!m_item.text(data)) {
            halt(damaged("a shared string is longer than a cell can hold"));
        }
    }

private:
    SharedStrings &m_strings;
    std::uint64_t m_limit;
    StringItem m_item;
};

// ---- the sheet ----------------------------------------------------------------------------------------

struct Book {
    SharedStrings strings;
    std::vector<CellFormat> formats;
    bool date1904 = false;
};

// A cell reference's column ("C7" is column 2, counting from 0); nullopt for no letters or past XFD.
std::optional<std::size_t> reference_column(std::string_view reference) {
    std::size_t column = 0;
    std::size_t letters = 0;
    for (const char c : reference) {
        if (!ascii_letter(c)) {
            break;
        }
        column = column * 26 + static_cast<std::size_t>((c | 0x20) - 'a' + 1);
        if (++letters > 3) {
            return std::nullopt;
        }
    }
    if (letters == 0 || column > kMaxColumns) {
        return std::nullopt;
    }
    return column - 1;
}

class SheetHandler : public XmlHandler {
public:
    SheetHandler(const Book &book, const CsvReader::RowSink &sink, XlsxSummary &summary)
        : m_book(book), m_sink(sink), m_summary(summary) {}

    void start(std::string_view name, const XML_Char **attributes) override {
        if (m_inline.open() || (m_in_cell && name == "is")) {
            m_inline.start(name, attributes);
        } else if (name == "sheetData") {
            m_in_data = true;
        } else if (m_in_data && name == "row") {
            start_row(attributes);
        } else if (m_in_row && name == "c") {
            start_cell(attributes);
        } else if (m_in_cell && name == "v") {
            m_in_value = true;
        }
    }

    void end(std::string_view name) override {
        if (m_inline.open()) {
            if (m_inline.end(name)) {
                m_value = m_inline.take();
                m_inline_text = true;
            }
        } else if (name == "v") {
            m_in_value = false;
        } else if (name == "c" && m_in_cell) {
            end_cell();
        } else if (name == "row" && m_in_row) {
            end_row();
        } else if (name == "sheetData") {
            m_in_data = false;
        }
    }

    void text(std::string_view data) override {
        if (m_inline.open()) {
            if (!m_inline.text(data)) {
                halt(damaged("a cell in row " + std::to_string(m_row) + " holds more text than a cell can"));
            }
        } else if (m_in_value) {
            m_value += data;
            if (m_value.size() > kMaxCellBytes) {
                halt(damaged("a cell in row " + std::to_string(m_row) + " holds more text than a cell can"));
            }
        }
    }

private:
    void start_row(const XML_Char **attributes) {
        m_in_row = true;
        if (const auto number = attribute(attributes, "r")) {
            const auto parsed = parse_unsigned(*number);
            if (!parsed || *parsed == 0) {
                halt(damaged("a row has the number \"" + one_line(*number) + "\""));
                return;
            }
            m_row = *parsed;
        } else {
            ++m_row;
        }
        m_fields.clear();
        m_width = 0;
        m_next_column = 0;
    }

    void start_cell(const XML_Char **attributes) {
        m_in_cell = true;
        if (const auto reference = attribute(attributes, "r")) {
            const auto column = reference_column(*reference);
            if (!column) {
                halt(damaged("row " + std::to_string(m_row) + " has a cell \"" + one_line(*reference) + "\""));
                return;
            }
            m_column = *column;
        } else {
            m_column = m_next_column;
        }
        if (m_column >= kMaxColumns) {
            halt(damaged("row " + std::to_string(m_row) + " has more columns than a sheet can"));
            return;
        }
        m_next_column = m_column + 1;
        m_type = attribute(attributes, "t").value_or("n");
        m_style = static_cast<std::size_t>(parse_unsigned(attribute(attributes, "s").value_or("0")).value_or(0));
        m_value.clear();
        m_inline_text = false;
    }

    void end_cell() {
        m_in_cell = false;
        m_in_value = false;
        auto text = cell_text();
        if (halted() || text.empty()) {
            return;
        }
        if (m_fields.size() <= m_column) {
            m_fields.resize(m_column + 1);
        }
        m_fields[m_column] = std::move(text);
        m_width = std::max(m_width, m_column + 1);
    }

    std::string cell_text() {
        if (m_inline_text || m_type == "inlineStr" || m_type == "str") {
            return m_inline_text ? std::move(m_value) : decode_escapes(m_value);
        }
        const auto value = trim_xml_space(m_value);
        if (value.empty()) {
            return {};
        }
        if (m_type == "s") {
            const auto index = parse_unsigned(value);
            const auto text = index ? m_book.strings.at(static_cast<std::size_t>(*index)) : std::nullopt;
            if (!text) {
                halt(damaged("row " + std::to_string(m_row) + " refers to shared string " + one_line(value) +
                             ", which is missing"));
                return {};
            }
            return std::string(*text);
        }
        if (m_type == "b") {
            return value == "1" ? "TRUE" : value == "0" ? "FALSE" : std::string(value);
        }
        if (m_type == "e") {
            return std::string(value);
        }
        if (m_type == "d") {
            return iso_date_text(value);
        }
        double number = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
        if (error != std::errc() || end != value.data() + value.size() || !std::isfinite(number)) {
            return std::string(value); // not a number after all: kept as written
        }
        const auto format = m_style < m_book.formats.size() ? m_book.formats[m_style] : CellFormat::Plain;
        if (format != CellFormat::Plain) {
            if (auto date = serial_text(number, m_book.date1904, format == CellFormat::DateTime)) {
                return std::move(*date);
            }
        }
        return number_text(number);
    }

    void end_row() {
        m_in_row = false;
        if (m_width == 0) {
            return; // nothing in it: not a row
        }
        m_fields.resize(m_width);
        if (m_summary.rows == 0) {
            m_header_width = m_width;
        } else if (m_width > m_header_width) {
            if (m_summary.ragged.size() < kRaggedKept) {
                m_summary.ragged.push_back({static_cast<std::size_t>(m_row), m_width});
            }
            ++m_summary.ragged_count;
        }
        ++m_summary.rows;
        if (!m_sink(m_fields, static_cast<std::size_t>(m_row))) {
            halt();
        }
    }

    const Book &m_book;
    const CsvReader::RowSink &m_sink;
    XlsxSummary &m_summary;
    bool m_in_data = false;
    bool m_in_row = false;
    bool m_in_cell = false;
    bool m_in_value = false;
    unsigned long long m_row = 0;
    std::vector<std::string> m_fields;
    std::size_t m_width = 0;
    std::size_t m_header_width = 0;
    std::size_t m_column = 0;
    std::size_t m_next_column = 0;
    std::string m_type;
    std::size_t m_style = 0;
    std::string m_value;
    bool m_inline_text = false;
    StringItem m_inline;
};

// ---- the file before the zip --------------------------------------------------------------------------

// Whether the file holds `name` as UTF-16LE, the way an OLE compound file names its streams.
bool names_stream(const fs::path &file, std::u16string_view name) {
    std::string pattern;
    for (const char16_t unit : name) {
        pattern += static_cast<char>(unit & 0xFF);
        pattern += static_cast<char>(unit >> 8);
    }
    std::ifstream in(file, std::ios::binary);
    std::string window;
    std::array<char, kInflateChunk> chunk{};
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        window.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
        if (window.find(pattern) != std::string::npos) {
            return true;
        }
        window.erase(0, window.size() > pattern.size() ? window.size() - pattern.size() : 0);
    }
    return false;
}

// What the first bytes say: a zip goes on to be read, anything else is refused with the reason. A workbook
// saved with a password is not a zip but an OLE compound file holding the encrypted package; so is an
// old-style .xls with a new name.
Outcome check_signature(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    std::array<char, 4> head{};
    in.read(head.data(), head.size());
    const std::string_view signature(head.data(), static_cast<std::size_t>(in.gcount()));
    if (signature == std::string_view("\xD0\xCF\x11\xE0", 4)) {
        return failed(std::string(names_stream(file, u"EncryptedPackage") || !names_stream(file, u"Workbook")
                                      ? kPasswordProtected
                                      : kOldStyle));
    }
    if (signature != std::string_view("PK\x03\x04", 4) && signature != std::string_view("PK\x05\x06", 4)) {
        return failed(std::string(kNotWorkbook));
    }
    return Done{};
}

Result<XlsxSummary> read_book(ZipParts &zip, const CsvReader::RowSink &sink, const XlsxLimits &limits) {
    // The package's root relationships name the main part; a file without them is read from the usual place.
    std::string workbook_part = "xl/workbook.xml";
    if (zip.has("_rels/.rels")) {
        RelationshipsHandler root("");
        if (auto parsed = parse_part(zip, "_rels/.rels", root); !parsed) {
            return failed(parsed.error());
        }
        if (const auto *main = root.of_type("officeDocument")) {
            workbook_part = main->target;
        }
    }
    if (!zip.has(workbook_part)) {
        return failed(std::string(kNoWorkbook));
    }
    WorkbookHandler workbook;
    if (auto parsed = parse_part(zip, workbook_part, workbook); !parsed) {
        return failed(parsed.error());
    }
    if (!workbook.is_workbook()) {
        return failed(std::string(kNoWorkbook));
    }

    const auto rels_part = relationships_part(workbook_part);
    if (!zip.has(rels_part)) {
        return failed(damaged(rels_part + " is missing"));
    }
    RelationshipsHandler parts(folder_of(workbook_part));
    if (auto parsed = parse_part(zip, rels_part, parts); !parsed) {
        return failed(parsed.error());
    }
    // The first worksheet in tab order (chart sheets hold no cells); a hidden one only when all are hidden.
    const Relationship *sheet = nullptr;
    for (const bool take_hidden : {false, true}) {
        for (const auto &entry : workbook.sheets()) {
            const auto *found = parts.by_id(entry.relationship);
            if (sheet == nullptr && found != nullptr && ends_with(found->type, "/worksheet") &&
                (take_hidden || !entry.hidden)) {
                sheet = found;
            }
        }
    }
    if (sheet == nullptr) {
        return failed(std::string("The workbook has no worksheet to read."));
    }

    Book book;
    book.date1904 = workbook.date1904();
    if (const auto *styles = parts.of_type("styles"); styles != nullptr && zip.has(styles->target)) {
        StylesHandler handler;
        if (auto parsed = parse_part(zip, styles->target, handler); !parsed) {
            return failed(parsed.error());
        }
        book.formats = handler.cell_formats();
    }
    if (const auto *strings = parts.of_type("sharedStrings"); strings != nullptr && zip.has(strings->target)) {
        SharedStringsHandler handler(book.strings, limits.shared_text_bytes);
        if (auto parsed = parse_part(zip, strings->target, handler); !parsed) {
            return failed(parsed.error());
        }
    }
    XlsxSummary summary;
    SheetHandler rows(book, sink, summary);
    if (auto parsed = parse_part(zip, sheet->target, rows); !parsed) {
        return failed(parsed.error());
    }
    return summary;
}

} // namespace xlsx
} // namespace

Result<XlsxSummary> read_xlsx(const std::filesystem::path &file, const CsvReader::RowSink &sink,
                              const XlsxLimits &limits) {
    if (auto signature = xlsx::check_signature(file); !signature) {
        return failed(signature.error());
    }
    unzFile handle = unzOpen64(file.c_str());
    if (handle == nullptr) {
        return failed(xlsx::damaged("its zip directory cannot be read"));
    }
    xlsx::ZipParts zip(handle, limits.unpacked_bytes);
    return xlsx::read_book(zip, sink, limits);
}

} // namespace vantlock::api::foundry
