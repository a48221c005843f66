/*
 * Turns a recording held in memory into 16 kHz mono float samples, or measures its length, with
 * FFmpeg reading the caller's bytes through callbacks. Both public functions open an Opened first;
 * decodeRecording then adds the decoder, while recordingSeconds goes through packet times without
 * one. In decoding, packets go from the container to the decoder, the frames it gives back go to
 * the Resampler, and that appends to one sample vector. At the end the decoder is flushed before
 * the resampler, since the decoder's last frames still have to be resampled.
 */
#include "core/speech/audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace quillon {
namespace {

// FFmpeg writes its own diagnostics to standard error; a recording's problems reach the caller
// as our messages instead.
void quietLibraries() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

std::string avText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

Error unreadable(const std::string& why) {
  return invalidArgument("The recording could not be read as audio (" + why + ").");
}

// The recording's bytes as FFmpeg's input: read and seek over memory, nothing copied.
struct MemoryInput {
  // A view, so the caller's bytes must stay alive as long as FFmpeg may read.
  std::string_view bytes;
  int64_t pos = 0;

  // Hands out at most size bytes and moves pos on. With 10 bytes left and a request for 65536 it
  // copies 10 and returns 10; the next call returns AVERROR_EOF, which is how FFmpeg expects to be
  // told of the end, not by a 0.
  static int read(void* opaque, uint8_t* out, int size) {
    auto* in = static_cast<MemoryInput*>(opaque);
    const int64_t left = static_cast<int64_t>(in->bytes.size()) - in->pos;
    if (left <= 0) return AVERROR_EOF;
    const int n = static_cast<int>(std::min<int64_t>(left, size));
    std::memcpy(out, in->bytes.data() + in->pos, static_cast<size_t>(n));
    in->pos += n;
    return n;
  }
  static int64_t seek(void* opaque, int64_t offset, int whence) {
    auto* in = static_cast<MemoryInput*>(opaque);
    const auto size = static_cast<int64_t>(in->bytes.size());
    // FFmpeg asks for the total size through the same callback; pos stays where it is.
    if (whence & AVSEEK_SIZE) return size;
    int64_t to = offset;
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET: break;
      case SEEK_CUR: to = in->pos + offset; break;
      case SEEK_END: to = size + offset; break;
      default: return AVERROR(EINVAL);
    }
    // The end itself is a legal position, and a read there reports the end of the data. With 1000
    // bytes, SEEK_END and -128 give 872. A refused seek leaves pos unchanged.
    if (to < 0 || to > size) return AVERROR(EINVAL);
    in->pos = to;
    return to;
  }
};

// One opened recording: container, its first sound track and (when asked) its decoder.
class Opened {
 public:
  // Users go before what they use: the decoder, the container, then the I/O context the container
  // reads through. With custom I/O, closing the container leaves io_ alone, so it is freed here.
  // The buffer is taken from io_ because FFmpeg may have replaced the one open() allocated, and
  // avio_context_free does not free it.
  ~Opened() {
    avcodec_free_context(&codec_);
    if (format_) avformat_close_input(&format_);
    if (io_) {
      av_freep(&io_->buffer);
      avio_context_free(&io_);
    }
  }

  // Call once, before the other methods. FFmpeg keeps the address of input_, so this object must
  // stay in place afterwards. On failure, what was already made is left to the destructor.
  Status open(std::string_view bytes) {
    quietLibraries();
    if (bytes.empty()) return invalidArgument("The recording is empty.");
    input_.bytes = bytes;
    constexpr int kBlock = 64 * 1024;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBlock));
    if (!buffer) return Error{ErrorCode::kInternal, "out of memory"};
    io_ = avio_alloc_context(buffer, kBlock, 0, &input_, &MemoryInput::read, nullptr,
                             &MemoryInput::seek);
    if (!io_) {
      av_free(buffer);
      return Error{ErrorCode::kInternal, "out of memory"};
    }
    format_ = avformat_alloc_context();
    if (!format_) return Error{ErrorCode::kInternal, "out of memory"};
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (int rc = avformat_open_input(&format_, nullptr, nullptr, nullptr); rc < 0) {
      // avformat_open_input frees the context on failure.
      format_ = nullptr;
      return unreadable(avText(rc));
    }
    // Reads ahead to learn stream parameters that some containers do not state up front. FFmpeg
    // queues the packets it read, so av_read_frame still starts with the first one.
    if (int rc = avformat_find_stream_info(format_, nullptr); rc < 0) return unreadable(avText(rc));
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream_ < 0) return invalidArgument("The recording holds no sound track.");
    return okStatus();
  }

  // Needs a successful open(), which sets format_ and stream_.
  Status openDecoder() {
    const AVCodecParameters* params = format_->streams[stream_]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(params->codec_id);
    if (!decoder) return unreadable("no decoder for " + std::string(avcodec_get_name(params->codec_id)));
    codec_ = avcodec_alloc_context3(decoder);
    if (!codec_) return Error{ErrorCode::kInternal, "out of memory"};
    if (int rc = avcodec_parameters_to_context(codec_, params); rc < 0) return unreadable(avText(rc));
    codec_->thread_count = 1;
    if (int rc = avcodec_open2(codec_, decoder, nullptr); rc < 0) return unreadable(avText(rc));
    return okStatus();
  }

  AVFormatContext* format() { return format_; }
  AVCodecContext* codec() { return codec_; }
  int stream() const { return stream_; }

 private:
  MemoryInput input_;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  int stream_ = -1;
};

struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct SwrDeleter {
  void operator()(SwrContext* s) const { swr_free(&s); }
};

// Rounds to the nearest minute: 90 seconds give "2 minutes", 3600 give "60 minutes".
std::string minutesText(double seconds) {
  const long minutes = std::lround(seconds / 60);
  return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
}

// Converts decoded frames to 16 kHz mono float, appending to `out`.
class Resampler {
 public:
  // The first frame fixes the input format, and the context is kept between calls because it holds
  // samples back for its filter. A null frame flushes these at the end; it is allowed only once
  // started() is true, since the setup reads the frame.
  Status convert(const AVFrame* frame, std::vector<float>& out) {
    if (!swr_) {
      SwrContext* swr = nullptr;
      AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
      AVChannelLayout inLayout;
      if (frame->ch_layout.nb_channels > 0) {
        av_channel_layout_copy(&inLayout, &frame->ch_layout);
      } else {
        av_channel_layout_default(&inLayout, 1);
      }
      const int rc = swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_FLT, kSpeechSampleRate, &inLayout,
                                         static_cast<AVSampleFormat>(frame->format),
                                         frame->sample_rate, 0, nullptr);
      av_channel_layout_uninit(&inLayout);
      if (rc < 0 || !swr) return unreadable(avText(rc));
      swr_.reset(swr);
      if (int init = swr_init(swr_.get()); init < 0) return unreadable(avText(init));
    }
    // An upper bound that counts samples held from earlier calls. The vector grows by this much,
    // is written in place and is then cut to what was made: 960 samples at 48 kHz come to about
    // 320, whatever the bound was.
    const int room = swr_get_out_samples(swr_.get(), frame ? frame->nb_samples : 0);
    if (room <= 0) return okStatus();
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(room));
    auto* target = reinterpret_cast<uint8_t*>(out.data() + at);
    const int made = swr_convert(swr_.get(), &target, room,
                                 frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                                 frame ? frame->nb_samples : 0);
    if (made < 0) {
      out.resize(at);
      return unreadable(avText(made));
    }
    out.resize(at + static_cast<size_t>(made));
    return okStatus();
  }
  bool started() const { return swr_ != nullptr; }

 private:
  std::unique_ptr<SwrContext, SwrDeleter> swr_;
};

}  // namespace

Result<std::vector<float>> decodeRecording(std::string_view bytes, const AudioDecodeOptions& options) {
  Opened opened;
  if (Status s = opened.open(bytes); !s.ok()) return s.error();
  if (Status s = opened.openDecoder(); !s.ok()) return s.error();
  std::vector<float> samples;
  // Room for the whole recording at once when the container says how long it is, so the
  // buffer is not copied as it grows.
  const AVFormatContext* format = opened.format();
  if (format->duration > 0) {
    // The stated length is a hint and is capped at the limit, so a wrong header cannot reserve
    // more than maxSeconds and one spare second. A 90-second recording gets 1,440,000 + 16,000
    // samples.
    const double seconds = std::min(options.maxSeconds, static_cast<double>(format->duration) / AV_TIME_BASE);
    samples.reserve(static_cast<size_t>(seconds * kSpeechSampleRate) + kSpeechSampleRate);
  }
  const auto maxSamples = static_cast<size_t>(options.maxSeconds * kSpeechSampleRate);
  std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
  if (!packet || !frame) return Error{ErrorCode::kInternal, "out of memory"};
  Resampler resampler;
  double lastReport = 0;

  // One packet can yield no frame or several, so this receives until the decoder wants more input
  // (EAGAIN) or is finished (EOF). The limit is checked after each frame, so a long recording is
  // refused soon after passing it; exactly maxSamples is still accepted.
  const auto drain = [&]() -> Status {
    while (true) {
      const int rc = avcodec_receive_frame(opened.codec(), frame.get());
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return okStatus();
      if (rc < 0) return unreadable(avText(rc));
      const Status converted = resampler.convert(frame.get(), samples);
      av_frame_unref(frame.get());
      if (!converted.ok()) return converted;
      if (samples.size() > maxSamples) {
        return invalidArgument("The recording is longer than " + minutesText(options.maxSeconds) +
                               "; split it and transcribe the parts.");
      }
    }
  };

  int damaged = 0;
  while (true) {
    if (options.cancel && options.cancel->load()) return Error{ErrorCode::kUnavailable, "cancelled"};
    const int rc = av_read_frame(opened.format(), packet.get());
    if (rc == AVERROR_EOF) break;
    if (rc < 0) {
      // A recording cut off mid-write (the window closed while recording) still gives what it has.
      if (samples.empty()) return unreadable(avText(rc));
      break;
    }
    if (packet->stream_index == opened.stream()) {
      const int sent = avcodec_send_packet(opened.codec(), packet.get());
      // A damaged packet is skipped; a recording made only of damaged packets is refused below.
      if (sent < 0 && sent != AVERROR(EAGAIN)) ++damaged;
      if (Status s = drain(); !s.ok()) {
        av_packet_unref(packet.get());
        return s.error();
      }
    }
    av_packet_unref(packet.get());
    const double seconds = static_cast<double>(samples.size()) / kSpeechSampleRate;
    // At least 10 seconds of sound lie between two reports here: after one at 10.02, the next
    // comes no earlier than 20.02.
    if (options.progress && seconds - lastReport >= 10) {
      lastReport = seconds;
      options.progress(seconds);
    }
  }
  // A null packet tells the decoder that the input is over, so it gives out the frames it still
  // holds and then EOF.
  avcodec_send_packet(opened.codec(), nullptr);
  if (Status s = drain(); !s.ok()) return s.error();
  // When no frame was decoded there is no resampler to flush.
  if (resampler.started()) {
    if (Status s = resampler.convert(nullptr, samples); !s.ok()) return s.error();
  }
  if (samples.empty()) {
    if (damaged > 0) return unreadable("its sound could not be decoded");
    return invalidArgument("The recording holds no sound.");
  }
  if (options.progress) options.progress(static_cast<double>(samples.size()) / kSpeechSampleRate);
  return samples;
}

// Takes the earliest packet start and the latest packet end, so the packets need not come in time
// order. In a time base of 1/1000, a first time of 0 and a last packet at 59980 lasting 20 give
// 60000 ticks, or 60 seconds.
Result<double> recordingSeconds(std::string_view bytes) {
  Opened opened;
  if (Status s = opened.open(bytes); !s.ok()) return s.error();
  const AVStream* stream = opened.format()->streams[opened.stream()];
  std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
  if (!packet) return Error{ErrorCode::kInternal, "out of memory"};
  int64_t first = AV_NOPTS_VALUE;
  int64_t end = AV_NOPTS_VALUE;
  // A read error ends the loop just as the end does, so a recording cut off counts up to its last
  // readable packet.
  while (av_read_frame(opened.format(), packet.get()) >= 0) {
    if (packet->stream_index == opened.stream() && packet->pts != AV_NOPTS_VALUE) {
      if (first == AV_NOPTS_VALUE || packet->pts < first) first = packet->pts;
      const int64_t packetEnd = packet->pts + std::max<int64_t>(packet->duration, 0);
      if (end == AV_NOPTS_VALUE || packetEnd > end) end = packetEnd;
    }
    av_packet_unref(packet.get());
  }
  // No packet of the track carried a time; the container's own length, in units of AV_TIME_BASE,
  // is the fallback.
  if (first == AV_NOPTS_VALUE) {
    if (opened.format()->duration > 0) return static_cast<double>(opened.format()->duration) / AV_TIME_BASE;
    return invalidArgument("The recording holds no sound.");
  }
  return static_cast<double>(end - first) * av_q2d(stream->time_base);
}

}  // namespace quillon
