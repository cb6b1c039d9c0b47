// Message table of the word model.
#include "word/model/messages/WordMessageRecords.h"

namespace scribon {

namespace {

const WordMessageRecord kRecords[] = {
    {0, 10, 12, 0}, {0, 10, 13, 0}, {2, 11, 14, 0}, {2, 11, 15, 0}, {2, 11, 16, 0},
    {3, 17, 18, 0}, {2, 19, 20, 0}, {0, 21, 22, 0}, {2, 23, 24, 0},
    // 10: a change the full storage could not take was taken back.
    {3, 25, 26, 0},
    // 11 and 12: a key refused, with the reason in words.
    {0, 27, 28, 0}, {0, 27, 29, 0},
};

} // namespace

bool GetWordMessageRecord(uint32_t message, WordMessageRecord* recordOut) {
    if (message < 1 || message > sizeof kRecords / sizeof kRecords[0]) return false;
    if (recordOut) *recordOut = kRecords[message - 1];
    return true;
}

}  // namespace scribon
