// The one way this program reports a failed operation: a value or a reason.
#pragma once

#include <cassert>
#include <utility>
#include <variant>

namespace rokan {

// Why an operation failed. Callers decide what the user sees; most only
// need to know that it failed, tests and messages look at the reason.
enum class Failure {
    EmptyPath,         // no path was given
    NotFound,          // the path names nothing
    NotRegularFile,    // a directory, FIFO, socket or device
    OpenFailed,        // exists but cannot be opened or locked (another cause)
    AccessDenied,      // the system refuses the access: no permission, read-only
    EmptyFile,         // a file of length 0 holds no image
    ShortRead,         // the file ended before the length found first
    WriteFailed,       // a write or sync was refused; what was written is put back
    PartlyWritten,     // a write or sync was refused and so was putting back
    NotANumber,        // text outside the number grammar
    OutOfRange,        // a number that does not fit the target type
    RecordOutOfImage,  // a record start whose fields lie outside the image
    NoRecordAtStart,   // the bytes at the record start no longer carry a save
    OutOfMemory,       // the image did not fit in memory
    InvalidData,       // a record byte outside its valid range
    Busy,              // another program held the file's lock past the wait
    RecordChanged,     // the record is no longer what the editor loaded
    Replaced,          // the path named another file once the save had written
};

struct Done {};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::move(value)) {}  // NOLINT: implicit on purpose
    Result(Failure failure) : state_(failure) {}   // NOLINT: implicit on purpose

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<T>(state_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<T>(state_);
    }
    T&& value() && {
        assert(ok());
        return std::get<T>(std::move(state_));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    Failure failure() const {
        assert(!ok());
        return std::get<Failure>(state_);
    }

private:
    std::variant<T, Failure> state_;
};

// Success without a value.
using Status = Result<Done>;

}  // namespace rokan
