/*
 * Turns entry facts into JSON objects for reports. TimesJson builds its entries through TimeJson,
 * and the identity and attribute-bit helpers copy only the fields that are present. An entry with
 * nothing known therefore gives an empty object, which callers can leave out.
 */
#include "report/EntryJson.h"

#include "report/IsoTime.h"

namespace tarnwick {

nlohmann::json TimeJson(const EntryTime& time) {
    nlohmann::json out = {{"iso", IsoTime(time)}, {"zone", ZoneName(time.zone)}};
    // Only an offset zone carries minutes; a UTC text ends in 'Z' and a local text has no suffix.
    if (time.zone == EntryTime::Zone::Offset) out["offsetMinutes"] = time.offsetMinutes;
    return out;
}

nlohmann::json TimesJson(const EntryTimes& times) {
    nlohmann::json out = nlohmann::json::object();
    // Uses pointers so the optionals are tested in place. Key order in the output follows
    // nlohmann::json's sorted objects, not this list.
    const std::pair<const char*, const std::optional<EntryTime>*> fields[] = {
        {"created", &times.created},
        {"accessed", &times.accessed},
        {"modified", &times.modified},
        {"changed", &times.changed}};
    for (const auto& [name, time] : fields)
        if (*time) out[name] = TimeJson(**time);
    return out;
}

nlohmann::json IdentityJson(const EntryIdentity& identity) {
    return {{"kind", identity.kind}, {"number", identity.number}};
}

nlohmann::json AttributeBitsJson(const EntryAttributeBits& bits) {
    nlohmann::json out = nlohmann::json::object();
    if (bits.dos) out["dos"] = *bits.dos;
    if (bits.mode) out["mode"] = *bits.mode;
    if (bits.uid) out["uid"] = *bits.uid;
    if (bits.gid) out["gid"] = *bits.gid;
    return out;
}

}  // namespace tarnwick
