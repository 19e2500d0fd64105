#include "search/matrix.h"

#include <bit>
#include <cassert>
#include <cmath>

#include "core/format.h"
#include "search/dot.h"
#include "search/dot_internal.h"
#include "search/vecbytes.h"

namespace lumbra::search {
namespace {

size_t WordsPerRow(int dim) { return (static_cast<size_t>(dim) + 63) / 64; }

void SignBits(std::span<const float> v, std::span<uint64_t> words) {
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] > 0) words[i / 64] |= uint64_t{1} << (i % 64);
  }
}

// The query's values a row of d values can be multiplied with.
std::span<const float> QueryHead(const Query& q, size_t d) {
  return std::span<const float>(q.f32).first(std::min(q.f32.size(), d));
}

}  // namespace

std::string_view String(Storage s) {
  switch (s) {
    case Storage::kInt8: return "int8";
    case Storage::kF16: return "f16";
    case Storage::kF32: return "f32";
    case Storage::kBit: return "bit";
  }
  return "";
}

Matrix::Matrix(int dim, Storage storage, size_t capacity)
    : dim_(dim), storage_(storage) {
  size_t d = static_cast<size_t>(dim);
  switch (storage) {
    case Storage::kInt8:
      i8_ = SharedList<int8_t>(capacity * d);
      scale_ = SharedList<float>(capacity);
      break;
    case Storage::kF16: f16_ = SharedList<uint16_t>(capacity * d); break;
    case Storage::kF32: f32_ = SharedList<float>(capacity * d); break;
    case Storage::kBit: bits_ = SharedList<uint64_t>(capacity * WordsPerRow(dim)); break;
  }
}

int64_t Matrix::Bytes() const {
  return static_cast<int64_t>(i8_.size() + 4 * scale_.size() +
                              2 * f16_.size() + 4 * f32_.size() +
                              8 * bits_.size());
}

core::Result<void> Matrix::Append(std::span<const float> v) {
  if (v.size() != static_cast<size_t>(dim_)) {
    return core::Fail(core::Errorf("search: vector of %d, matrix of %d",
                                   v.size(), dim_));
  }
  switch (storage_) {
    case Storage::kInt8: {
      std::vector<int8_t> codes(v.size());
      float scale = EncodeCodes(v, codes);
      i8_.append(codes);
      scale_.push_back(scale);
      break;
    }
    case Storage::kF16: {
      std::vector<uint16_t> halves(v.size());
      for (size_t i = 0; i < v.size(); ++i) {
        halves[i] = F16FromF32(v[i]);
      }
      f16_.append(halves);
      break;
    }
    case Storage::kF32: f32_.append(v); break;
    case Storage::kBit: {
      std::vector<uint64_t> words(WordsPerRow(dim_));
      SignBits(v, words);
      bits_.append(words);
      break;
    }
  }
  ++rows_;
  return {};
}

void Matrix::AppendI8(std::span<const int8_t> codes, float scale) {
  assert(storage_ == Storage::kInt8);
  assert(codes.size() >= static_cast<size_t>(dim_));
  i8_.append(codes.first(dim_));
  scale_.push_back(scale);
  ++rows_;
}

core::Result<void> Matrix::AppendRowOf(const Matrix& other, size_t row) {
  if (other.dim_ != dim_ || other.storage_ != storage_) {
    return core::Fail("search: rows of another matrix");
  }
  assert(row < other.rows_);
  size_t d = static_cast<size_t>(dim_);
  switch (storage_) {
    case Storage::kInt8:
      i8_.append(other.i8_.span().subspan(row * d, d));
      scale_.push_back(other.scale_[row]);
      break;
    case Storage::kF16: f16_.append(other.f16_.span().subspan(row * d, d)); break;
    case Storage::kF32: f32_.append(other.f32_.span().subspan(row * d, d)); break;
    case Storage::kBit: {
      size_t w = WordsPerRow(dim_);
      bits_.append(other.bits_.span().subspan(row * w, w));
      break;
    }
  }
  ++rows_;
  return {};
}

void Matrix::Row(std::span<float> dst, size_t r) const {
  assert(r < rows_);
  size_t d = static_cast<size_t>(dim_);
  switch (storage_) {
    case Storage::kInt8: {
      std::span<const int8_t> codes = Codes(r);
      float scale = scale_[r];
      for (size_t i = 0; i < d && i < dst.size(); ++i) {
        dst[i] = scale * static_cast<float>(codes[i]);
      }
      break;
    }
    case Storage::kF16: {
      const float* table = F16Table();
      std::span<const uint16_t> halves = Halves(r);
      for (size_t i = 0; i < d && i < dst.size(); ++i) dst[i] = table[halves[i]];
      break;
    }
    case Storage::kF32: {
      const float* row = f32_.data() + r * d;
      std::copy_n(row, std::min(d, dst.size()), dst.begin());
      break;
    }
    case Storage::kBit: break;
  }
}

Query Matrix::Prepare(std::span<const float> q) const {
  Query out;
  out.f32.assign(q.begin(), q.end());
  if (storage_ == Storage::kBit) {
    out.bits.assign((q.size() + 63) / 64, 0);
    SignBits(q, out.bits);
  } else if (storage_ == Storage::kInt8) {
    out.i8.assign(static_cast<size_t>(dim_), 0);
    std::span<const float> head = q.first(std::min(q.size(), out.i8.size()));
    out.i8s = EncodeCodes(head, out.i8);
  }
  return out;
}

float Matrix::ScoreRow(const Query& q, size_t r) const {
  size_t d = static_cast<size_t>(dim_);
  switch (storage_) {
    case Storage::kInt8: {
      float dot = static_cast<float>(DotI8(q.i8, Codes(r)));
      return std::fma(scale_[r], dot * q.i8s, q.Offset);
    }
    case Storage::kF16:
      return DotF32F16(QueryHead(q, d), Halves(r)) + q.Offset;
    case Storage::kF32:
      return DotF32(QueryHead(q, d), f32_.span().subspan(r * d, d)) + q.Offset;
    case Storage::kBit: {
      size_t w = d / 64;
      const uint64_t* row = bits_.data() + r * WordsPerRow(dim_);
      int h = 0;
      for (size_t i = 0; i < w; ++i) {
        // Words a short query lacks read as zero.
        uint64_t qw = i < q.bits.size() ? q.bits[i] : 0;
        h += std::popcount(qw ^ row[i]);
      }
      return 1 - static_cast<float>(2 * h) / static_cast<float>(dim_);
    }
  }
  return 0;
}

void Matrix::Score(const Query& q, size_t first, size_t end,
                   std::span<float> scores) const {
  assert(end <= rows_ && end <= scores.size());
  if (storage_ == Storage::kInt8 && q.i8.size() >= static_cast<size_t>(dim_)) {
    // The hot loop of every coarse scan: integer dot products of the codes,
    // scaled once per row.
    internal::ScoreI8Rows(q.i8, q.i8s, q.Offset, i8_.data(), scale_.data(),
                          static_cast<size_t>(dim_), first, end, scores.data());
    return;
  }
  for (size_t r = first; r < end; ++r) scores[r] = ScoreRow(q, r);
}

void Matrix::ScoreRows(const Query& q, std::span<const int32_t> rows,
                       std::span<float> out) const {
  if (storage_ == Storage::kBit) return;
  assert(out.size() >= rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    out[i] = ScoreRow(q, static_cast<size_t>(rows[i]));
  }
}

bool Matrix::SharesWith(const Matrix& other) const {
  switch (storage_) {
    case Storage::kInt8: return i8_.SharesWith(other.i8_);
    case Storage::kF16: return f16_.SharesWith(other.f16_);
    case Storage::kF32: return f32_.SharesWith(other.f32_);
    case Storage::kBit: return bits_.SharesWith(other.bits_);
  }
  return false;
}

}  // namespace lumbra::search
