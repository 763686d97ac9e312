// The save report as one JSON document: {"tool", "created", "source",
// "files": [...], "summary"}; every time as ISO 8601 with its zone.
#pragma once

#include <ostream>

#include "report/SaveReport.h"

namespace tarnwick {

class JsonSaveReport : public SaveReport {
  public:
    explicit JsonSaveReport(std::ostream& out) : out_(out) {}
    void Begin(const ReportSource& source) override;
    void Add(const ReportedFile& file) override;
    void End(const SaveSummary& summary) override;

  private:
    std::ostream& out_;
    bool first_ = true;
};

}  // namespace tarnwick
