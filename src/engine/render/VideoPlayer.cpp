#include "engine/render/VideoPlayer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <sched.h>

// The headers give the types only: the libraries are opened on the first video (LoadLibav).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include "engine/base/SharedLibrary.h"
#include "engine/frame/Time.h"

namespace engine::render {
namespace {

// Only local files, and only containers of video: no playlists or concat lists that
// would make FFmpeg open other files or addresses named inside a hostile file.
constexpr const char* kProtocols = "file";
constexpr const char* kFormats = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mpegts,ogg,flv,mpeg,h264,hevc,mjpeg";

// The libav functions this file calls, by library, each once.
#define GH_AVUTIL_FUNCTIONS(X) \
  X(av_dict_free) X(av_dict_set) X(av_frame_alloc) X(av_frame_free) X(av_frame_unref) X(av_log_set_level) X(av_strerror)
#define GH_AVCODEC_FUNCTIONS(X)                                                                         \
  X(av_packet_alloc) X(av_packet_free) X(av_packet_unref) X(avcodec_alloc_context3) X(avcodec_free_context) \
  X(avcodec_open2) X(avcodec_parameters_to_context) X(avcodec_receive_frame) X(avcodec_send_packet)
#define GH_AVFORMAT_FUNCTIONS(X)                                                                            \
  X(av_find_best_stream) X(av_read_frame) X(avformat_alloc_context) X(avformat_close_input) \
  X(avformat_find_stream_info) X(avformat_open_input)
#define GH_SWSCALE_FUNCTIONS(X) X(sws_freeContext) X(sws_getCachedContext) X(sws_scale)

// Pointers named as the functions, so the decoding code below reads as plain libav; set
// once by LoadLibav and never changed after.
#define GH_POINTER(name) decltype(&::name) name = nullptr;
GH_AVUTIL_FUNCTIONS(GH_POINTER)
GH_AVCODEC_FUNCTIONS(GH_POINTER)
GH_AVFORMAT_FUNCTIONS(GH_POINTER)
GH_SWSCALE_FUNCTIONS(GH_POINTER)
#undef GH_POINTER

#define GH_STRINGIFY(x) #x
#define GH_SONAME(lib, major) "lib" lib ".so." GH_STRINGIFY(major)

// Opens the libraries (the major versions the headers are of) on the first call and
// resolves every function; the reason when it could not (empty when loaded). They stay
// open for the process.
const std::string& LoadLibav() {
  struct Library {
    std::string soname;
    std::vector<base::SymbolSlot> symbols;
  };
#define GH_SLOT(name) base::Slot(#name, name),
  static const Library table[] = {
      {GH_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR), {GH_AVUTIL_FUNCTIONS(GH_SLOT)}},
      {GH_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR), {GH_AVCODEC_FUNCTIONS(GH_SLOT)}},
      {GH_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR), {GH_AVFORMAT_FUNCTIONS(GH_SLOT)}},
      {GH_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR), {GH_SWSCALE_FUNCTIONS(GH_SLOT)}},
  };
#undef GH_SLOT
  static base::SharedLibrary* const libraries = new base::SharedLibrary[std::size(table)];
  static const std::string failure = [] {
    std::string error;
    for (size_t i = 0; i < std::size(table); ++i)
      if (!libraries[i].Open(std::span(&table[i].soname, 1), table[i].symbols, &error)) return error;
    // The libraries' own log lines would repeat, on standard error, what the error event says.
    av_log_set_level(AV_LOG_QUIET);
    return std::string();
  }();
  return failure;
}

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

std::string PathOf(std::string_view url) {
  constexpr std::string_view kFileScheme = "file://";
  if (url.substr(0, kFileScheme.size()) == kFileScheme) url.remove_prefix(kFileScheme.size());
  return std::string(url);
}

// Threads for FFmpeg's decoder: the cores this process may run on, less one for the game
// thread, so that a playing video never takes every core from it.
int DecoderThreads() {
  cpu_set_t set;
  const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set)
                                                                 : static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores - 1, 1, 16);
}

// The FFmpeg objects of one decode, freed together.
struct Decoding {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwsContext* scaler = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  ~Decoding() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    sws_freeContext(scaler);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
};

struct Failure {
  std::string message;
};

void Check(int code, const char* what) {
  if (code < 0) throw Failure{std::string(what) + ": " + AvError(code)};
}

}  // namespace

VideoPlayer::VideoPlayer() = default;

VideoPlayer::~VideoPlayer() { StopWorker(); }

void VideoPlayer::SetUrl(std::string url) { url_ = std::move(url); }

void VideoPlayer::SetTargetTexture(std::shared_ptr<RenderTexture> texture) { target_ = std::move(texture); }

void VideoPlayer::SetHandlers(Handlers handlers) { handlers_ = std::move(handlers); }

void VideoPlayer::Prepare() {
  Stop();
  shared_ = std::make_shared<Shared>();
  const int width = target_ ? target_->width() : 0;
  const int height = target_ ? target_->height() : 0;
  worker_ = std::thread(&VideoPlayer::Decode, shared_, PathOf(url_), width, height);
}

void VideoPlayer::Play() {
  if (!shared_) Prepare();
  playRequested_ = true;
  if (prepared_ && !playing_) {
    playing_ = true;
    startTime_ = Time::time();
  }
}

void VideoPlayer::Stop() {
  StopWorker();
  prepared_ = playing_ = playRequested_ = preparedSignalled_ = false;
  shownFrame_ = -1;
  shownTime_ = 0;
}

void VideoPlayer::OnDestroy() { StopWorker(); }

double VideoPlayer::time() const { return playing_ ? Time::time() - startTime_ : 0; }

int64_t VideoPlayer::decodedFrames() const { return shared_ ? shared_->decoded.load() : 0; }

void VideoPlayer::Shared::Signal() {
  changes.fetch_add(1, std::memory_order_release);
  changes.notify_all();
}

void VideoPlayer::Shared::SignalFromWorker() {
  Signal();
  { std::lock_guard lock(waitMutex); }  // a waiter between its test and its wait sees this
  waitChanged.notify_all();
}

void VideoPlayer::StopWorker() {
  if (shared_) {
    shared_->stop = true;
    shared_->Signal();
  }
  if (worker_.joinable()) worker_.join();
  shared_.reset();
}

bool VideoPlayer::WaitDecodedThrough(double seconds, double timeoutSeconds) {
  if (!shared_) return false;
  Shared& s = *shared_;
  std::unique_lock lock(s.waitMutex);
  return s.waitChanged.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] {
    // A frame whose successor is due by then will never be shown: free its slot.
    uint64_t head = s.head.load(std::memory_order_relaxed);
    const uint64_t tail = s.tail.load(std::memory_order_acquire);
    const uint64_t first = head;
    while (tail - head >= 2 && s.slot(head + 1).time <= seconds) ++head;
    if (head != first) {
      s.head.store(head, std::memory_order_release);
      s.Signal();
    }
    return s.ended.load(std::memory_order_acquire) || s.failed.load(std::memory_order_acquire) ||
           (s.prepared.load(std::memory_order_acquire) && s.decodedTime.load() >= seconds);
  });
}

void VideoPlayer::Update() {
  if (!shared_) return;
  Shared& s = *shared_;
  if (s.failed.load(std::memory_order_acquire)) {
    std::string message = s.error;
    Stop();
    if (handlers_.error) handlers_.error(message);
    return;
  }
  if (s.prepared.load(std::memory_order_acquire) && !preparedSignalled_) {
    preparedSignalled_ = true;
    prepared_ = true;
    info_ = s.info;
    if (playRequested_ && !playing_) {
      playing_ = true;
      startTime_ = Time::time();
    }
    if (handlers_.prepared) handlers_.prepared();
    return;  // the handler may have changed everything; frames go on next frame
  }
  if (!playing_) return;

  // Engine time is a sum of frame times: a frame due within a microsecond is due now.
  const double now = time() + 1e-6;
  uint64_t head = s.head.load(std::memory_order_relaxed);
  const uint64_t tail = s.tail.load(std::memory_order_acquire);
  const uint64_t first = head;
  for (; head != tail && s.slot(head).time <= now; ++head) {
    // The texture's previous buffer goes back into the slot for the worker to fill.
    Frame& frame = s.slot(head);
    if (target_) target_->SwapPixels(frame.pixels);
    shownFrame_ = frame.index;
    shownTime_ = frame.time;
  }
  if (head != first) {
    s.head.store(head, std::memory_order_release);
    s.Signal();
  }
  // `ended` is set after the last frame went in: the ring is read again after it.
  const double frameLength = info_.frameRate > 0 ? 1.0 / info_.frameRate : 0;
  const bool finished = s.ended.load(std::memory_order_acquire) && head == s.tail.load(std::memory_order_acquire) &&
                        now >= s.decodedTime.load() + frameLength;
  if (finished) {
    Stop();
    if (handlers_.finished) handlers_.finished();
  }
}

// The worker: opens and probes the file, then decodes frames into the ring until the
// end, an error or a stop.
void VideoPlayer::Decode(std::shared_ptr<Shared> shared, std::string path, int targetWidth, int targetHeight) {
  auto fail = [&](std::string message) {
    if (shared->failed) return;
    shared->error = std::move(message);
    shared->failed.store(true, std::memory_order_release);
    shared->SignalFromWorker();
  };
  try {
    if (const std::string& failure = LoadLibav(); !failure.empty()) throw Failure{failure};
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) throw Failure{"cannot open the video " + path + ": " + ec.message()};
    if (size > static_cast<uintmax_t>(kMaxFileBytes)) throw Failure{"the video " + path + " is too large"};

    Decoding d;
    if (!d.packet || !d.frame ) throw Failure{"out of memory"};
    d.format = avformat_alloc_context();
    if (!d.format) throw Failure{"out of memory"};
    d.format->interrupt_callback.callback = [](void* opaque) {
      return static_cast<Shared*>(opaque)->stop.load() ? 1 : 0;
    };
    d.format->interrupt_callback.opaque = shared.get();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", kProtocols, 0);
    av_dict_set(&options, "format_whitelist", kFormats, 0);
    const int opened = avformat_open_input(&d.format, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) d.format = nullptr;  // freed by avformat_open_input
    Check(opened, "cannot open the video");
    Check(avformat_find_stream_info(d.format, nullptr), "cannot read the video's streams");

    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(d.format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || !codec) throw Failure{"the file has no video stream that can be decoded"};
    AVStream* stream = d.format->streams[index];
    const AVCodecParameters* par = stream->codecpar;
    if (par->width <= 0 || par->height <= 0 || int64_t{par->width} * par->height > kMaxPixels)
      throw Failure{"the video's frame size is not supported"};

    d.codec = avcodec_alloc_context3(codec);
    if (!d.codec) throw Failure{"out of memory"};
    Check(avcodec_parameters_to_context(d.codec, par), "cannot set up the decoder");
    d.codec->thread_count = DecoderThreads();
    d.codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    d.codec->max_pixels = kMaxPixels;
    // Damaged frames come out marked (below) rather than being dropped silently. (Making
    // the decoder fail on them instead, AV_EF_EXPLODE, trips an assertion inside FFmpeg
    // 5.1's frame threads on some damaged files: an abort, not an error.)
    d.codec->flags |= AV_CODEC_FLAG_OUTPUT_CORRUPT;
    Check(avcodec_open2(d.codec, codec, nullptr), "cannot open the decoder");

    VideoInfo info;
    info.width = par->width;
    info.height = par->height;
    const double timeBase = av_q2d(stream->time_base);
    if (d.format->duration != AV_NOPTS_VALUE && d.format->duration > 0)
      info.duration = static_cast<double>(d.format->duration) / AV_TIME_BASE;
    else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
      info.duration = stream->duration * timeBase;
    info.frameRate = stream->avg_frame_rate.den > 0 ? av_q2d(stream->avg_frame_rate) : 0;
    if (info.frameRate <= 0 && stream->r_frame_rate.den > 0) info.frameRate = av_q2d(stream->r_frame_rate);
    info.format = d.format->iformat->name;
    info.codec = codec->name;
    const int64_t startPts = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    shared->info = info;  // published by the first frame's `prepared`

    int64_t count = 0;
    double lastTime = -1;
    // Hands one decoded frame to the queue, waiting while it is full.
    auto deliver = [&](AVFrame* frame) {
      if (int64_t{frame->width} * frame->height > kMaxPixels || frame->width <= 0 || frame->height <= 0)
        throw Failure{"the video's frame size is not supported"};
      // A frame the decoder had to patch up: the file is damaged.
      if ((frame->flags & AV_FRAME_FLAG_CORRUPT) || frame->decode_error_flags)
        throw Failure{"cannot decode the video: frame " + std::to_string(count) + " is damaged"};
      const int64_t pts = frame->best_effort_timestamp;
      double time = pts != AV_NOPTS_VALUE ? (pts - startPts) * timeBase : lastTime + 1 / std::max(info.frameRate, 1.0);
      if (time <= lastTime) time = lastTime + 1e-6;  // presentation times only grow
      lastTime = time;

      // Wait for a free slot: the game thread moves `head` and then bumps `changes`.
      const uint64_t tail = shared->tail.load(std::memory_order_relaxed);
      for (;;) {
        const uint32_t seen = shared->changes.load(std::memory_order_acquire);
        if (shared->stop) return;
        if (tail - shared->head.load(std::memory_order_acquire) < kQueuedFrames) break;
        shared->changes.wait(seen, std::memory_order_acquire);
      }
      Frame& slot = shared->slot(tail);
      if (targetWidth > 0 && targetHeight > 0) {
        // Made once per slot; after that the slot and the texture only trade buffers.
        slot.pixels.resize(static_cast<size_t>(targetWidth) * targetHeight * 4);
        // The worker converts alone: slicing it over threads was slower in bench_video, the
        // decoder's threads keep the cores busy meanwhile.
        d.scaler = sws_getCachedContext(d.scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                        targetWidth, targetHeight, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr,
                                        nullptr);
        if (!d.scaler) throw Failure{"cannot convert the video's frames"};
        uint8_t* planes[4] = {slot.pixels.data(), nullptr, nullptr, nullptr};
        int strides[4] = {targetWidth * 4, 0, 0, 0};
        sws_scale(d.scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
      }
      slot.index = count++;
      slot.time = time;
      shared->decoded.store(count);
      shared->decodedTime.store(time);
      shared->tail.store(tail + 1, std::memory_order_release);
      shared->prepared.store(true, std::memory_order_release);
      shared->SignalFromWorker();
    };
    // Takes every frame the decoder has ready; false once it has given its last.
    auto drain = [&] {
      while (!shared->stop) {
        const int got = avcodec_receive_frame(d.codec, d.frame);
        if (got == AVERROR(EAGAIN)) return true;
        if (got == AVERROR_EOF) return false;
        Check(got, "cannot decode the video");
        deliver(d.frame);
        av_frame_unref(d.frame);
      }
      return false;
    };

    bool more = true;
    while (more && !shared->stop) {
      const int read = av_read_frame(d.format, d.packet);
      if (read == AVERROR_EOF) {
        Check(avcodec_send_packet(d.codec, nullptr), "cannot decode the video");
        while (drain()) {
        }
        more = false;
        break;
      }
      Check(read, "cannot read the video");
      if (d.packet->stream_index == index) {
        const int sent = avcodec_send_packet(d.codec, d.packet);
        av_packet_unref(d.packet);
        if (sent != AVERROR(EAGAIN)) Check(sent, "cannot decode the video");
      } else {
        av_packet_unref(d.packet);
      }
      drain();
    }
    if (shared->stop) return;
    // A file cut short reads to a clean end of file in most containers: its frames end
    // well before the duration, or number of frames, that its head declares.
    const double frameLength = info.frameRate > 0 ? 1 / info.frameRate : 0;
    const double declared = stream->duration != AV_NOPTS_VALUE && stream->duration > 0 ? stream->duration * timeBase
                                                                                         : info.duration;
    const double tolerance = std::max(0.1, 2 * frameLength);
    if (count == 0) throw Failure{"the video has no frames"};
    if ((declared > 0 && lastTime + frameLength < declared - tolerance) || count + 2 < stream->nb_frames)
      throw Failure{"the video is cut short: " + std::to_string(count) + " frames, ending at " +
                    std::to_string(lastTime + frameLength) + " s of " + std::to_string(declared) + " s"};
    shared->ended.store(true, std::memory_order_release);
    shared->SignalFromWorker();
  } catch (const Failure& failure) {
    fail(failure.message);
  } catch (const std::exception& e) {
    fail(std::string("cannot play the video: ") + e.what());
  }
}

}  // namespace engine::render
