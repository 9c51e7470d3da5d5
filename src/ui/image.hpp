#pragma once
// Pictures: decoding with caps, the seam through which bytes arrive (the cached network loader
// plugs in here), and the textures the window makes from decoded pixels.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavek::ui {

struct DecodedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

// The memory that picture decodes in flight take together. Before it decodes, a decode reserves
// what its picture will need (every coefficient of a progressive JPEG, the rows, the result) and
// waits while the others hold the rest; a picture that needs more than the whole budget is
// refused at once. libjpeg is held to the same figure, so no picture takes more than it reserved.
class DecodeBudget {
 public:
  // Enough for one at-the-cap progressive JPEG (16 MP, no chroma subsampling: 92 MiB of
  // coefficients) or two subsampled ones, and far below what a television box can spare.
  static constexpr std::size_t kSharedBytes = 128u << 20;

  explicit DecodeBudget(std::size_t bytes) : total_(bytes) {}
  DecodeBudget(const DecodeBudget&) = delete;
  DecodeBudget& operator=(const DecodeBudget&) = delete;

  // Holds its bytes until destroyed.
  class Reservation {
   public:
    Reservation(Reservation&& other) noexcept : budget_(std::exchange(other.budget_, nullptr)), bytes_(other.bytes_) {}
    Reservation& operator=(Reservation&&) = delete;
    ~Reservation();
    std::size_t bytes() const { return bytes_; }

   private:
    friend class DecodeBudget;
    Reservation(DecodeBudget* budget, std::size_t bytes) : budget_(budget), bytes_(bytes) {}
    DecodeBudget* budget_;
    std::size_t bytes_;
  };

  // Waits, in turn with the other waiters, until `bytes` are free. Throws ImageError at once when
  // `bytes` is more than the whole budget, and platform::Cancelled when the task running on this
  // thread is cancelled while it waits.
  Reservation reserve(std::size_t bytes);
  std::size_t total() const { return total_; }
  std::size_t inUse() const;

  // The budget every decode takes from unless its limits name another.
  static DecodeBudget& shared();

 private:
  void release(std::size_t bytes);

  const std::size_t total_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::size_t inUse_ = 0;
  std::uint64_t nextTicket_ = 0;
  std::deque<std::uint64_t> waiting_;  // tickets in arrival order; the first one goes next
};

struct DecodeLimits {
  std::size_t maxBytes = 20 * 1024 * 1024;  // encoded size
  int maxWidth = 8192;
  int maxHeight = 8192;
  std::size_t maxPixels = 40'000'000;
  // A JPEG whose scans are not one interleaved pass (a progressive one above all) keeps every
  // coefficient of the whole picture while it decodes, whatever the size it is scaled to (2 bytes
  // a sample), so it gets a lower cap than a baseline one.
  std::size_t maxProgressivePixels = 16'000'000;
  // Where the decode reserves its memory; null for DecodeBudget::shared().
  DecodeBudget* budget = nullptr;
};

class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class PictureFormat { jpeg, png };

struct PictureHeader {
  PictureFormat format = PictureFormat::jpeg;
  int width = 0;   // as the file declares them
  int height = 0;
};

// JPEG or PNG, told by the file's signature; nothing else is a picture here (GIF, WebP, HDR, the
// netpbm formats and the rest are refused before any decoder sees them).
std::optional<PictureFormat> pictureFormat(std::string_view bytes);

// The format and declared size, read from the header alone. Throws ImageError for anything that
// is not a JPEG or PNG, or declares more than the limits allow.
PictureHeader readPictureHeader(std::string_view bytes, const DecodeLimits& limits = {});

// Keeps, of a picture arriving in pieces, what a decode here reads, so that megabytes a host adds
// for nothing (comments, metadata, bytes after the end) are dropped as they arrive, and never
// wait with the picture for a decode or take room in the caches. A JPEG loses its comments and
// application segments (of JFIF's and Adobe's, which tell the colours, it keeps what the decoder
// reads), DNL segments, restart markers outside scans, fill bytes before markers and what follows
// its end; a PNG loses its ancillary chunks but tRNS, empty IDATs, and all after its image data
// but IEND. What a decode reads passes unchanged and in order, so the kept picture decodes as the
// whole one does, or is refused as it is.
// Bytes that are neither JPEG nor PNG, and everything from where a picture's structure breaks,
// pass unchanged.
class PictureSlimmer {
 public:
  void append(std::string_view piece);
  // Ends the picture: what was kept, and whatever was held back waiting for the bytes after it.
  std::string finish();
  // The bytes given so far, kept or not.
  std::size_t received() const { return received_; }

 private:
  enum class State { start, marker, markerCode, segmentLength, scan, scanMarker, chunkHeader, copy, skip, passThrough, ended };
  void step(unsigned char byte);
  void marker(unsigned char code);
  void segment();
  void chunk();
  // Copies (or skips) the next `count` bytes, then goes on in `next`.
  void copyThen(std::size_t count, State next);
  void skipThen(std::size_t count, State next);
  void runEnded();
  void passRest();

  State state_ = State::start;
  State next_ = State::start;
  std::size_t remaining_ = 0;
  std::size_t skipAfter_ = 0;  // what a copy leaves out of its segment
  unsigned char code_ = 0;     // the JPEG marker being read
  bool sawChunk_ = false;
  bool sawImage_ = false;    // a PNG's first IDAT
  bool imageEnded_ = false;  // a chunk after its IDATs
  std::string held_;  // a signature, segment length or chunk header not yet whole
  std::string kept_;
  std::size_t received_ = 0;
};

// Decodes a JPEG (libjpeg-turbo) or PNG (libpng) to 8-bit RGBA. With a cover size, the result
// is the smallest that still covers coverWidth x coverHeight pixels (aspect kept, never scaled
// up): a JPEG is decoded straight at 1/2, 1/4 or 1/8 of its size in the DCT and then reduced, a
// PNG is reduced row by row as it is read, so that neither holds the whole picture at full size
// (an interlaced PNG does). The declared size is checked before anything is decoded; throws
// ImageError for anything too large, damaged, truncated or not a picture. The decode first
// reserves its memory from the limits' budget (see DecodeBudget). `header`, when given, receives
// the file's own size.
DecodedImage decodeImage(std::string_view bytes, const DecodeLimits& limits = {}, int coverWidth = 0,
                         int coverHeight = 0, PictureHeader* header = nullptr);

// The picture reduced, aspect kept, to the smallest size that still covers width x height
// pixels (what a card that fills its frame needs). A picture that is already no larger, or a
// target with a side of 0, comes back unchanged.
DecodedImage scaledToCover(DecodedImage image, int width, int height);

// Where picture bytes come from. Everything here runs on a background task and blocks; it throws
// on failure and stops promptly when the task is cancelled. cached() answers from the caches
// alone (no network).
class ImageSource {
 public:
  // Decodes the bytes it is given; throws ImageError when they are no picture.
  using Accept = std::function<void(std::string_view bytes)>;

  virtual ~ImageSource() = default;
  virtual std::string fetch(const std::string& url) = 0;
  virtual std::optional<std::string> cached(const std::string& url) { (void)url; return std::nullopt; }
  // Hands the picture's bytes to `accept`, which decodes them: the only decode a shown picture
  // gets. A cached copy that `accept` refuses is damaged: it is dropped and the picture fetched
  // again. This default asks cached(), then fetch().
  virtual void load(const std::string& url, const Accept& accept);

  // The same without holding the calling worker while the network answers: what needs no network
  // (a cached copy) happens in the call; a download is started and the call returns, and when it
  // ends the rest (decoding, keeping) is handed to `then`, which runs it on one of the caller's
  // workers (or drops it when those have stopped). `done` is called once with nothing (the
  // picture was accepted) or the error, platform::Cancelled once `stop` is requested, and whether
  // the picture came from a cache rather than the network; never when `then` dropped the rest.
  // This default asks cached(), then fetch(), in the call.
  using Then = std::function<void(std::function<void()>)>;
  using Done = std::function<void(std::exception_ptr error, bool fromCache)>;
  virtual void startLoad(const std::string& url, const Accept& accept, std::stop_token stop, const Then& then,
                         const Done& done);

 private:
  // Hands the cached copy to `accept`; false when there is none, it cannot be read, or `accept`
  // refused it (a damaged copy: the network has the picture).
  bool acceptCached(const std::string& url, const Accept& accept);
};

// Makes and frees GPU textures; called on the main thread only.
class TextureBackend {
 public:
  virtual ~TextureBackend() = default;
  virtual std::uintptr_t create(const DecodedImage& image) = 0;
  virtual void destroy(std::uintptr_t texture) = 0;
};

// Bundled pictures: resources/images/<name>.png.
std::string resourceImagePath(std::string_view name);

}  // namespace tavek::ui
