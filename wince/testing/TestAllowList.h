// A committed allow-list of the differences a comparison with a peer accepts.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// A committed allow-list: a table of the differences a comparison accepts, one a line, the first
// keyFields tab-separated fields naming the difference and the last field giving its reason. Its
// header states the reasons it accepts, one "# reason: TEXT" line each; a line's reason must begin
// with one of them. A list only shrinks: the test marks each listed difference it still meets
// (Seen), and Check fails the test for every line it did not meet, so a difference that went away
// takes its line with it. With TESSARY_PRUNE_ALLOW_LISTS set, Check writes the list again without
// those lines (the test still fails that run).
class TestAllowList {
public:
    TestAllowList(const std::string& path, size_t keyFields);
    // False when the list could not be read.
    bool Read() const { return read_; }
    // True when the list names the difference (its key fields joined by tabs).
    bool Lists(const std::string& key) const { return lines_.count(key) != 0; }
    // Whether any listed key starts with prefix (so a caller can skip the keys of a whole row at once).
    bool ListsUnder(const std::string& prefix) const {
        const auto at = lines_.lower_bound(prefix);
        return at != lines_.end() && at->first.compare(0, prefix.size(), prefix) == 0;
    }
    // Lists(key), and when so the line is marked as still met.
    bool Seen(const std::string& key);
    // The fields of the line naming key (empty when none).
    std::vector<std::string> Fields(const std::string& key) const;
    // Every line's key.
    std::vector<std::string> Keys() const;
    size_t Size() const { return lines_.size(); }
    // Adds a failure for each line not met, each line whose reason the header does not state, each
    // difference listed twice and a header that states no reason. A list several tests share is
    // checked by each for its own lines, those whose key begins with keyPrefix.
    void Check(const std::string& keyPrefix = std::string());

private:
    struct Line {
        std::vector<std::string> fields;
        std::string text;
        bool seen = false;
    };
    std::string path_;
    bool read_ = false;
    std::map<std::string, Line> lines_;
    std::vector<std::string> reasons_;
    std::vector<std::string> duplicates_;
};
