// The shared one-line accessors that fill getter and setter slots of many
// classes ("the record's first word", "its second word"). Pointers are 8 bytes
// here, so no record's fields sit at fixed 32-bit offsets: each record type that
// takes part names its own field by specialising FirstWordOf or SecondWordOf,
// and the accessor reads or writes that field with its own type.
#pragma once

// template <> struct SecondWordOf<DMessage> { static constexpr auto member = &DMessage::type; };
template <class Record> struct FirstWordOf;
template <class Record> struct SecondWordOf;

template <class Record> auto ReturnFirstWord(const Record* record) {
    return record->*FirstWordOf<Record>::member;
}

template <class Record> auto ReturnSecondWord(const Record* record) {
    return record->*SecondWordOf<Record>::member;
}

// Stores value in the record's second field; returns the record.
template <class Record, class Value> Record* SetSecondWord(Record* record, Value value) {
    record->*SecondWordOf<Record>::member = value;
    return record;
}

// Identity on the result code, through which buffered-file operations pass their results.
template <class Object, class Value> Value ReturnSecondArgument(Object*, Value value) {
    return value;
}
