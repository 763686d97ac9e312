/*
 * Writes the save report as DFXML to one stream, in three calls that must come in order. Begin
 * writes the header, creator and source and leaves a volume element open. Add writes one
 * fileobject inside that volume for each file, and End closes the volume and the root and then
 * flushes. Every free text (names, paths, reasons, identity kinds, format) goes through XmlText,
 * which checks UTF-8 with Utf8Length and escapes markup. Numbers and time stamps are written
 * directly.
 */
#include "report/DfxmlSaveReport.h"

#include "report/IsoTime.h"

namespace tarnwick {
namespace {

// U+FFFD encoded in UTF-8; it stands in for each rejected byte or character.
constexpr const char* kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at `at`, 0 when it is not one.
std::size_t Utf8Length(const std::string& text, std::size_t at) {
    // Callers must pass at < text.size(); the lambda reads bytes as unsigned so the range tests
    // below work.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // A lead byte from 0x80 to 0xC1 (a continuation byte, or the start of an overlong two-byte
    // form) or from 0xF5 up gives 0.
    std::size_t length = lead < 0x80                    ? 1
                         : lead >= 0xC2 && lead <= 0xDF ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 0;
    // A sequence cut off by the end of the text is rejected rather than read past the end.
    if (length == 0 || at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // Overlong forms, surrogates and code points past U+10FFFF.
    if (length == 3 &&
        ((lead == 0xE0 && byte(at + 1) < 0xA0) || (lead == 0xED && byte(at + 1) >= 0xA0)))
        return 0;
    // F0 80 80 80 would encode a value below U+10000, and F4 90 80 80 one above U+10FFFF.
    if (length == 4 &&
        ((lead == 0xF0 && byte(at + 1) < 0x90) || (lead == 0xF4 && byte(at + 1) >= 0x90)))
        return 0;
    return length;
}

// Indents the element and escapes its value; the name is written raw, and every caller passes a
// literal.
void Element(std::ostream& out, const char* indent, const char* name, const std::string& value) {
    out << indent << '<' << name << '>' << XmlText(value) << "</" << name << ">\n";
}

// An absent time writes nothing. The fixed six-space indent nests the element inside a fileobject.
void TimeElement(std::ostream& out, const char* name, const std::optional<EntryTime>& time) {
    if (!time) return;
    // A local wall-clock time is an xs:dateTime without a zone.
    out << "      <" << name << '>' << IsoTime(*time) << "</" << name << ">\n";
}

}  // namespace

// Walks the text one well-formed UTF-8 sequence at a time, copying valid sequences whole.
std::string XmlText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = Utf8Length(text, i);
        // An invalid sequence advances by one byte, so the next byte is tested on its own. Tab, LF
        // and CR are the only controls XML 1.0 allows. Example: "a\x01<" becomes "a", U+FFFD,
        // "&lt;".
        if (length == 0 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) {
            out += kReplacement;
            i += length == 0 ? 1 : length;
            continue;
        }
        // The apostrophe is left as is; every attribute in this file is double-quoted.
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                // Copies all `length` bytes of a multi-byte character unchanged.
                out.append(text, i, length);
        }
        i += length;
    }
    return out;
}

void DfxmlSaveReport::Begin(const ReportSource& source) {
    out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         << "<dfxml xmlns=\"http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML\"\n"
         << "       xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
         << "       xmlns:tarnwick=\"urn:velmora:tarnwick:report:1\"\n"
         << "       version=\"1.1.0\">\n"
         << "  <metadata>\n    <dc:type>Recovery report</dc:type>\n  </metadata>\n"
         << "  <creator version=\"1.0\">\n"
         << "    <program>Velmora Tarnwick</program>\n    <version>1.0</version>\n"
         << "    <execution_environment>\n";
    // An empty command line leaves the element out entirely.
    if (!source.commandLine.empty()) Element(out_, "      ", "command_line", source.commandLine);
    out_ << "      <start_time>" << IsoNow() << "</start_time>\n"
         << "    </execution_environment>\n  </creator>\n"
         << "  <source>\n";
    Element(out_, "    ", "image_filename", source.image);
    // The format string sits inside an attribute, so it is escaped; segments and byte counts are
    // numbers.
    out_ << "    <tarnwick:container format=\"" << XmlText(source.format) << "\" segments=\""
         << source.segments << "\" media_bytes=\"" << source.mediumBytes << "\"/>\n"
         << "  </source>\n"
         << "  <volume offset=\"" << source.volumeOffset << "\">\n";
    // The offset attribute is always written; partition_offset appears only when the offset is
    // nonzero.
    if (source.volumeOffset > 0)
        out_ << "    <partition_offset>" << source.volumeOffset << "</partition_offset>\n";
    // The sector size is fixed at 512 whatever the volume uses.
    out_ << "    <sector_size>512</sector_size>\n";
    Element(out_, "    ", "ftype_str", source.fileSystem);
}

void DfxmlSaveReport::Add(const ReportedFile& file) {
    out_ << "    <fileobject>\n";
    Element(out_, "      ", "filename", file.volumePath);
    // Each file is marked as a regular name and, below, meta type 1. Exactly one of alloc and
    // unalloc is written, chosen by the deleted flag.
    out_ << "      <name_type>r</name_type>\n"
         << "      <filesize>" << file.size << "</filesize>\n"
         << (file.deleted ? "      <unalloc>1</unalloc>\n" : "      <alloc>1</alloc>\n");
    if (file.identity) out_ << "      <inode>" << file.identity->number << "</inode>\n";
    // The Sleuth Kit's meta type of a regular file.
    out_ << "      <meta_type>1</meta_type>\n";
    if (file.bits.mode) out_ << "      <mode>" << *file.bits.mode << "</mode>\n";
    if (file.bits.uid) out_ << "      <uid>" << *file.bits.uid << "</uid>\n";
    if (file.bits.gid) out_ << "      <gid>" << *file.bits.gid << "</gid>\n";
    TimeElement(out_, "mtime", file.times.modified);
    TimeElement(out_, "ctime", file.times.changed);
    TimeElement(out_, "atime", file.times.accessed);
    TimeElement(out_, "crtime", file.times.created);
    // Both digests depend on md5 alone; sha256 is written alongside it without a check of its own.
    if (!file.result.md5.empty()) {
        out_ << "      <hashdigest type=\"md5\">" << file.result.md5 << "</hashdigest>\n"
             << "      <hashdigest type=\"sha256\">" << file.result.sha256 << "</hashdigest>\n";
    }
    // Status, byte count, identity kind and reason go in as attributes; the output path is the
    // element's text.
    out_ << "      <tarnwick:saved status=\"" << SaveStatusText(file.result.status) << "\" bytes=\""
         << file.result.bytes << '"';
    if (file.identity) out_ << " identity=\"" << XmlText(file.identity->kind) << '"';
    if (!file.result.reason.empty()) out_ << " reason=\"" << XmlText(file.result.reason) << '"';
    out_ << '>' << XmlText(file.output.string()) << "</tarnwick:saved>\n"
         << "    </fileobject>\n";
}

// Closes the volume element that Begin left open. The stopped flag is written as 1 or 0.
void DfxmlSaveReport::End(const SaveSummary& summary) {
    out_ << "  </volume>\n"
         << "  <tarnwick:summary files=\"" << summary.files << "\" written=\"" << summary.written
         << "\" incomplete=\"" << summary.incomplete << "\" failures=\"" << summary.failures
         << "\" bytes=\"" << summary.bytes << "\" stopped=\"" << (summary.stopped ? 1 : 0)
         << "\"/>\n"
         << "</dfxml>\n";
    // Flushing here means the report is complete on the stream once End returns.
    out_.flush();
}

}  // namespace tarnwick
