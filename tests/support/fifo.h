// The test's own ends of a FIFO that velkd writes into: a reader that takes
// what is waiting without ever blocking, and a writer that fills the FIFO to
// the brim, as a reader that stopped reading would leave it.
#pragma once

#include <string>

namespace velk::testing {

// Makes a FIFO at path; a failure fails the test.
void MakeFifo(const std::string& path);

// The reading end, opened without waiting for a writer.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path);
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;
  ~FifoReader() { Close(); }

  // Everything read so far, after taking what is waiting.
  const std::string& Content();

  void Close();

 private:
  int fd_;
  std::string content_;
};

// A writing end in the test's hand.
class FifoFiller {
 public:
  explicit FifoFiller(const std::string& path);
  FifoFiller(const FifoFiller&) = delete;
  FifoFiller& operator=(const FifoFiller&) = delete;
  ~FifoFiller();

  // True when the FIFO is full.
  bool Fill() const;

 private:
  int fd_;
};

}  // namespace velk::testing
