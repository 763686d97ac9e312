#include "formats/FragmentSearch.h"

#include <algorithm>
#include <vector>

#include "formats/FormatDescriptor.h"

namespace tarnwick {

FragmentGeometry InferGeometry(const std::vector<std::int64_t>& starts) {
    FragmentGeometry g;
    g.clusterSize = 512;
    g.origin = 0;
    if (starts.size() < 8) return g;
    // The largest unit most files start on (files begin at cluster starts),
    // with the offset its grid has.
    for (std::int64_t unit = 65536; unit > 512; unit /= 2) {
        std::vector<std::pair<std::int64_t, int>> residues;
        for (std::int64_t start : starts) {
            const std::int64_t r = start % unit;
            auto it = std::find_if(residues.begin(), residues.end(),
                                   [r](const auto& e) { return e.first == r; });
            if (it == residues.end())
                residues.emplace_back(r, 1);
            else
                ++it->second;
            if (residues.size() > starts.size() / 4 + 1) break;
        }
        auto best =
            std::max_element(residues.begin(), residues.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; });
        if (best != residues.end() && best->second * 10 >= static_cast<int>(starts.size()) * 9) {
            g.clusterSize = unit;
            g.origin = best->first;
            return g;
        }
    }
    g.window = 1 << 20;  // sector steps: a nearer bound keeps the search short
    return g;
}

CheckResult Reassemble(const FormatDescriptor& format, CandidateBytes& bytes,
                       const CheckResult& result, const FragmentGeometry& geometry) {
    if (!format.reassemble || result.status != CheckStatus::Partial || geometry.clusterSize <= 0)
        return result;
    const std::vector<Extent> layout = bytes.Pieces(bytes.size());
    CheckResult r = format.reassemble(bytes, result, geometry);
    // Only a file that then reaches its end counts as reassembled: a partial
    // continuation of an orphan is as likely foreign bytes that decode.
    if (r.status == CheckStatus::Complete) {
        r.extension = result.extension;
        return r;
    }
    bytes.Restore(layout, bytes.limit());
    return result;
}

}  // namespace tarnwick
