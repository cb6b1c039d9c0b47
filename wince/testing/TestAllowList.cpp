// The committed allow-lists' rules: stated reasons, and lines that still occur.
#include "wince/testing/TestAllowList.h"

#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

TestAllowList::TestAllowList(const std::string& path, size_t keyFields) : path_(path) {
    std::string text;
    read_ = ReadHostFile(path, text);
    EXPECT_TRUE(read_) << "the allow-list " << path << " cannot be read";
    static const std::string kReason = "# reason: ";
    for (const std::string& line : TextLines(text)) {
        if (line.compare(0, kReason.size(), kReason) == 0) {
            reasons_.push_back(line.substr(kReason.size()));
            continue;
        }
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields = SplitTabs(line);
        std::string key;
        for (size_t i = 0; i < keyFields; ++i)
            key += (i ? "\t" : "") + (i < fields.size() ? fields[i] : std::string());
        if (lines_.count(key)) {
            duplicates_.push_back(line);
            continue;
        }
        lines_[key] = Line{std::move(fields), line, false};
    }
}

bool TestAllowList::Seen(const std::string& key) {
    const auto found = lines_.find(key);
    if (found == lines_.end())
        return false;
    found->second.seen = true;
    return true;
}

std::vector<std::string> TestAllowList::Fields(const std::string& key) const {
    const auto found = lines_.find(key);
    return found == lines_.end() ? std::vector<std::string>() : found->second.fields;
}

std::vector<std::string> TestAllowList::Keys() const {
    std::vector<std::string> keys;
    for (const auto& [key, _] : lines_)
        keys.push_back(key);
    return keys;
}

void TestAllowList::Check(const std::string& keyPrefix) {
    if (!read_)
        return;
    EXPECT_TRUE(!reasons_.empty() || lines_.empty())
        << path_ << ": the header states no reason (\"# reason: TEXT\" lines) for its lines to give";
    for (const std::string& line : duplicates_)
        if (line.compare(0, keyPrefix.size(), keyPrefix) == 0)
            ADD_FAILURE() << path_ << ": the difference is listed twice: " << line;
    std::set<std::string> gone;
    for (const auto& [key, line] : lines_) {
        if (key.compare(0, keyPrefix.size(), keyPrefix) != 0)
            continue;
        const std::string reason = line.fields.empty() ? std::string() : line.fields.back();
        const bool stated = std::any_of(reasons_.begin(), reasons_.end(), [&](const std::string& r) {
            return !r.empty() && reason.compare(0, r.size(), r) == 0;
        });
        EXPECT_TRUE(stated) << path_ << ": a reason the header does not state: " << line.text;
        if (!line.seen) {
            ADD_FAILURE() << path_ << ": the listed difference no longer occurs; the line goes: " << line.text;
            gone.insert(line.text);
        }
    }
    const char* prune = std::getenv("TESSARY_PRUNE_ALLOW_LISTS");
    if (gone.empty() || !prune || !*prune)
        return;
    std::string text, kept;
    if (!ReadHostFile(path_, text))
        return;
    for (const std::string& line : TextLines(text))
        if (!gone.count(line))
            kept += line + "\n";
    if (WriteHostFile(path_, kept))
        std::printf("%s: %zu lines that no longer occur taken out\n", path_.c_str(), gone.size());
}
