// Vectors held in memory, one per row, in one of four storages, and the
// scoring of a prepared query against them.
#ifndef LUMBRA_SEARCH_MATRIX_H_
#define LUMBRA_SEARCH_MATRIX_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "search/vecbytes.h"
#include "search/shared_list.h"

namespace lumbra::search {

// How a matrix holds its rows.
enum class Storage : uint8_t {
  kInt8 = 0,  // Dim signed codes and one float32 scale per row
  kF16 = 1,   // Dim half-float bit patterns
  kF32 = 2,   // Dim float32 values
  kBit = 3,   // one sign bit per dimension in 64-bit words (Dim a multiple of 64)
};

// "int8", "f16", "f32" or "bit"; "" for a value outside those.
std::string_view String(Storage s);

// A query vector prepared for one matrix's storage.
struct Query {
  std::vector<float> f32;     // the query as float32
  std::vector<uint64_t> bits; // its sign bits (bit storage)
  std::vector<int8_t> i8;     // its codes, Dim of them (int8 storage)
  float i8s = 0;              // the scale of those codes
  float Offset = 0;           // added to every score (not to bit scores)
};

// Rows of Dim numbers. Copies share the stored lists (see SharedList), so a
// copy may be appended to without changing what the original holds.
class Matrix {
 public:
  // An empty matrix with room for `capacity` rows before its lists copy.
  Matrix(int dim, Storage storage, size_t capacity = 0);

  int Dim() const { return dim_; }
  Storage storage() const { return storage_; }
  // The number of rows.
  size_t Rows() const { return rows_; }
  // The memory held by the rows: codes + 4 × scales + 2 × halves + 4 × floats
  // + 8 × words.
  int64_t Bytes() const;

  // Encodes v, of exactly Dim values, in the matrix's storage as a new last
  // row; "search: vector of %d, matrix of %d" otherwise.
  core::Result<void> Append(std::span<const float> v);
  // Adds the first Dim codes and the scale as the last row of an int8 matrix;
  // codes holds at least Dim values.
  void AppendI8(std::span<const int8_t> codes, float scale);
  // Copies row `row` of other, as stored, to the end of this matrix; other has
  // the same Dim and storage, else "search: rows of another matrix".
  core::Result<void> AppendRowOf(const Matrix& other, size_t row);

  // Decodes row r into dst (Dim values; f32 copies at most dst's length); a bit
  // row leaves dst as it was.
  void Row(std::span<float> dst, size_t r) const;

  // The query for q (at most Dim values; int8 positions beyond it stay 0).
  Query Prepare(std::span<const float> q) const;
  // Writes the score of every row in [first, end) at its row number in
  // scores.
  void Score(const Query& q, size_t first, size_t end,
             std::span<float> scores) const;
  // Writes the score of rows[i] at out[i]; a bit matrix leaves out as it was.
  void ScoreRows(const Query& q, std::span<const int32_t> rows,
                 std::span<float> out) const;

  // The codes and scale of row r of an int8 matrix.
  std::span<const int8_t> Codes(size_t r) const {
    return {i8_.data() + r * dim_, static_cast<size_t>(dim_)};
  }
  float RowScale(size_t r) const { return scale_[r]; }
  // The half floats of row r of an f16 matrix.
  std::span<const uint16_t> Halves(size_t r) const {
    return {f16_.data() + r * dim_, static_cast<size_t>(dim_)};
  }
  // True when the row lists of both matrices are one and the same.
  bool SharesWith(const Matrix& other) const;

 private:
  float ScoreRow(const Query& q, size_t r) const;

  int dim_;
  Storage storage_;
  SharedList<int8_t> i8_;
  SharedList<float> scale_;
  SharedList<uint16_t> f16_;
  SharedList<float> f32_;
  SharedList<uint64_t> bits_;
  size_t rows_ = 0;
};

}  // namespace lumbra::search

#endif  // LUMBRA_SEARCH_MATRIX_H_
