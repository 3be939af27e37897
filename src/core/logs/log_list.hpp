#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

namespace trelvan {

class LogDataPtr;

// A list of lines that stays cheap to insert into anywhere: the entries live in blocks of a few
// thousand, so a line that arrives out of time order (the history of many pods interleaving) costs one
// block's move, not the whole list's. Indexing finds the block by bisection.
template <class T>
class BlockList {
public:
    static constexpr size_t kBlock = 4096;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;
        const_iterator(const BlockList* list, size_t index) : list_(list), index_(index) { locate(); }

        reference operator*() const { return list_->blocks_[block_][offset_]; }
        pointer operator->() const { return &**this; }
        reference operator[](difference_type n) const { return *(*this + n); }

        const_iterator& operator++() {
            ++index_;
            if (++offset_ == list_->blocks_[block_].size()) {
                ++block_;
                offset_ = 0;
            }
            return *this;
        }
        const_iterator operator++(int) {
            auto old = *this;
            ++*this;
            return old;
        }
        const_iterator& operator--() {
            --index_;
            if (offset_ == 0) {
                --block_;
                offset_ = list_->blocks_[block_].size() - 1;
            } else {
                --offset_;
            }
            return *this;
        }
        const_iterator operator--(int) {
            auto old = *this;
            --*this;
            return old;
        }
        const_iterator& operator+=(difference_type n) {
            index_ = size_t(difference_type(index_) + n);
            locate();
            return *this;
        }
        const_iterator& operator-=(difference_type n) { return *this += -n; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return difference_type(a.index_) - difference_type(b.index_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.index_ == b.index_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.index_ <=> b.index_; }

        size_t index() const { return index_; }

    private:
        void locate() {
            if (!list_) return;
            if (index_ >= list_->size_) {
                block_ = list_->blocks_.size();
                offset_ = 0;
                return;
            }
            block_ = list_->block_of(index_);
            offset_ = index_ - list_->starts_[block_];
        }
        const BlockList* list_ = nullptr;
        size_t index_ = 0, block_ = 0, offset_ = 0;
    };
    using iterator = const_iterator;
    using value_type = T;
    using size_type = size_t;

    BlockList() = default;
    BlockList(std::initializer_list<T> values) {
        for (const auto& v : values) push_back(v);
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void reserve(size_t) {}

    const T& operator[](size_t i) const {
        const size_t b = block_of(i);
        return blocks_[b][i - starts_[b]];
    }
    const T& at(size_t i) const {
        if (i >= size_) throw std::out_of_range("BlockList::at");
        return (*this)[i];
    }
    // The block holding index `i` (below size()): its entries, which have the indices [begin, end). Reading
    // many entries one after another this way looks each block up once, not once per entry.
    struct BlockSpan {
        const T* data = nullptr;
        size_t begin = 0, end = 0;
    };
    BlockSpan block_holding(size_t i) const {
        const size_t b = block_of(i);
        return {blocks_[b].data(), starts_[b], starts_[b] + blocks_[b].size()};
    }
    const T& front() const { return blocks_.front().front(); }
    const T& back() const { return blocks_.back().back(); }

    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size_); }

    void push_back(T value) {
        if (blocks_.empty() || blocks_.back().size() >= kBlock) {
            starts_.push_back(size_);
            blocks_.emplace_back().reserve(kBlock);
        }
        blocks_.back().push_back(std::move(value));
        ++size_;
    }

    // Appends `values` as a block of their own, taking their room as it is (nothing moves one by one).
    void append_block(std::vector<T>&& values) {
        if (values.empty()) return;
        starts_.push_back(size_);
        size_ += values.size();
        blocks_.push_back(std::move(values));
    }

    // Inserts before index `at` (at == size() appends).
    void insert_at(size_t at, T value) {
        if (at >= size_) {
            push_back(std::move(value));
            return;
        }
        const size_t b = block_of(at);
        auto& block = blocks_[b];
        block.insert(block.begin() + std::ptrdiff_t(at - starts_[b]), std::move(value));
        ++size_;
        for (size_t k = b + 1; k < starts_.size(); ++k) ++starts_[k];
        if (block.size() >= 2 * kBlock) split(b);
    }
    const_iterator insert(const_iterator pos, T value) {
        const size_t at = pos.index();
        insert_at(at, std::move(value));
        return const_iterator(this, at);
    }

    // Inserts each values[i] before the entry that had index at[i] before the call (at[i] == size() appends),
    // for places that never go down; values given the same place keep their order. Each block that takes
    // values is rebuilt once, so many values spread over a long list cost a move of the blocks they land in,
    // not one move per value. `values` is left empty.
    void insert_sorted(const std::vector<size_t>& at, std::vector<T>& values) {
        const size_t m = std::min(at.size(), values.size());
        size_t i = 0;
        bool grew = false;
        std::vector<T> merged;
        while (i < m && at[i] < size_) {
            // Blocks from here on have not changed yet, so their starts still hold.
            const size_t b = block_of(at[i]);
            auto& block = blocks_[b];
            const size_t begin = starts_[b], end = begin + block.size();
            size_t j = i + 1;
            while (j < m && at[j] < end) ++j;
            if (j - i == 1) {
                block.insert(block.begin() + std::ptrdiff_t(at[i] - begin), std::move(values[i]));
            } else {
                merged.clear();
                merged.reserve(block.size() + (j - i));
                size_t k = 0;
                for (size_t v = i; v < j; ++v) {
                    for (const size_t off = at[v] - begin; k < off; ++k) merged.push_back(std::move(block[k]));
                    merged.push_back(std::move(values[v]));
                }
                for (; k < block.size(); ++k) merged.push_back(std::move(block[k]));
                block.swap(merged);
            }
            grew = grew || block.size() >= 2 * kBlock;
            i = j;
        }
        size_ = 0;
        if (grew) {
            // A block that took many values is cut back into blocks of the usual size.
            std::vector<std::vector<T>> sized;
            sized.reserve(blocks_.size() + 1);
            for (auto& block : blocks_) {
                if (block.size() < 2 * kBlock) {
                    sized.push_back(std::move(block));
                    continue;
                }
                for (size_t from = 0; from < block.size(); from += kBlock) {
                    const size_t to = std::min(block.size(), from + kBlock);
                    auto& piece = sized.emplace_back();
                    piece.reserve(kBlock);
                    std::move(block.begin() + std::ptrdiff_t(from), block.begin() + std::ptrdiff_t(to),
                              std::back_inserter(piece));
                }
            }
            blocks_.swap(sized);
            starts_.resize(blocks_.size());
        }
        for (size_t b = 0; b < blocks_.size(); ++b) {
            starts_[b] = size_;
            size_ += blocks_[b].size();
        }
        for (; i < m; ++i) push_back(std::move(values[i]));
        values.clear();
    }

    // Moves the entries from index `at` on to the end of `out`; the list keeps the first `at`.
    void cut(size_t at, std::vector<T>& out) {
        if (at >= size_) return;
        size_t b = block_of(at);
        auto& first = blocks_[b];
        const auto from = first.begin() + std::ptrdiff_t(at - starts_[b]);
        out.reserve(out.size() + (size_ - at));
        std::move(from, first.end(), std::back_inserter(out));
        first.erase(from, first.end());
        for (size_t k = b + 1; k < blocks_.size(); ++k)
            std::move(blocks_[k].begin(), blocks_[k].end(), std::back_inserter(out));
        if (first.empty()) --b;  // no empty block stays behind
        blocks_.erase(blocks_.begin() + std::ptrdiff_t(b + 1), blocks_.end());
        starts_.erase(starts_.begin() + std::ptrdiff_t(b + 1), starts_.end());
        size_ = at;
    }

    void clear() {
        blocks_.clear();
        starts_.clear();
        size_ = 0;
    }

    friend bool operator==(const BlockList& a, const BlockList& b) {
        return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    size_t block_of(size_t i) const {
        return size_t(std::upper_bound(starts_.begin(), starts_.end(), i) - starts_.begin()) - 1;
    }
    void split(size_t b) {
        auto& block = blocks_[b];
        const size_t half = block.size() / 2;
        std::vector<T> tail;
        tail.reserve(kBlock);
        std::move(block.begin() + std::ptrdiff_t(half), block.end(), std::back_inserter(tail));
        block.erase(block.begin() + std::ptrdiff_t(half), block.end());
        blocks_.insert(blocks_.begin() + std::ptrdiff_t(b + 1), std::move(tail));
        starts_.insert(starts_.begin() + std::ptrdiff_t(b + 1), starts_[b] + half);
    }

    std::vector<std::vector<T>> blocks_;
    std::vector<size_t> starts_;  // index of each block's first entry
    size_t size_ = 0;
};

}  // namespace trelvan
