// A bounded ring, as FIFOs in the modelled blocks are: pushing into a full one fails.
#pragma once

#include <cstddef>
#include <vector>

namespace sim {

template <class T>
class Fifo {
public:
    explicit Fifo(size_t depth) : slots_(depth) {}
    bool push(const T &v) {
        if (count_ == slots_.size()) return false;
        slots_[(head_ + count_) % slots_.size()] = v;
        ++count_;
        return true;
    }
    bool pop(T *out) {
        if (count_ == 0) return false;
        *out = slots_[head_];
        head_ = (head_ + 1) % slots_.size();
        --count_;
        return true;
    }
    size_t size() const { return count_; }
    size_t depth() const { return slots_.size(); }
    bool empty() const { return count_ == 0; }
    bool full() const { return count_ == slots_.size(); }
    void clear() { head_ = count_ = 0; }

private:
    std::vector<T> slots_;
    size_t head_ = 0;
    size_t count_ = 0;
};

}  // namespace sim
