// The save report as Digital Forensics XML (the form fiwalk writes and DFXML
// tools read): the source image, one volume, and a fileobject per saved file
// with its name, size, allocation, inode, mode, times and hash digests. How
// the save came out (status, reason, output path) goes in an element of this
// tool's own namespace at the end of each fileobject.
#pragma once

#include <ostream>

#include "report/SaveReport.h"

namespace tarnwick {

class DfxmlSaveReport : public SaveReport {
  public:
    explicit DfxmlSaveReport(std::ostream& out) : out_(out) {}
    void Begin(const ReportSource& source) override;
    void Add(const ReportedFile& file) override;
    void End(const SaveSummary& summary) override;

  private:
    std::ostream& out_;
};

// Text made safe for XML character data and attribute values: markup
// characters escaped, characters XML 1.0 forbids (controls, invalid UTF-8)
// replaced by U+FFFD.
std::string XmlText(const std::string& text);

}  // namespace tarnwick
