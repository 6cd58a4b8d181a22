// Function pointers to the media libraries (FFmpeg 5.1 and the C run-time), bound at run time by
// TLibraryLoader from MediaSymbols.inc. Call them as ff::avcodec_open2(...): a plain call of the
// library function would not link, because nothing links the media libraries themselves.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/adler32.h>
#include <libavutil/aes.h>
#include <libavutil/aes_ctr.h>
#include <libavutil/attributes.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/avassert.h>
#include <libavutil/avconfig.h>
#include <libavutil/avstring.h>
#include <libavutil/avutil.h>
#include <libavutil/base64.h>
#include <libavutil/blowfish.h>
#include <libavutil/bprint.h>
#include <libavutil/bswap.h>
#include <libavutil/buffer.h>
#include <libavutil/camellia.h>
#include <libavutil/cast5.h>
#include <libavutil/channel_layout.h>
#include <libavutil/common.h>
#include <libavutil/cpu.h>
#include <libavutil/crc.h>
#include <libavutil/csp.h>
#include <libavutil/des.h>
#include <libavutil/detection_bbox.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/dovi_meta.h>
#include <libavutil/downmix_info.h>
#include <libavutil/encryption_info.h>
#include <libavutil/error.h>
#include <libavutil/eval.h>
#include <libavutil/ffversion.h>
#include <libavutil/fifo.h>
#include <libavutil/file.h>
#include <libavutil/film_grain_params.h>
#include <libavutil/frame.h>
#include <libavutil/hash.h>
#include <libavutil/hdr_dynamic_metadata.h>
#include <libavutil/hdr_dynamic_vivid_metadata.h>
#include <libavutil/hmac.h>
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
#include <libavutil/intfloat.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/lfg.h>
#include <libavutil/log.h>
#include <libavutil/lzo.h>
#include <libavutil/macros.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/mathematics.h>
#include <libavutil/md5.h>
#include <libavutil/mem.h>
#include <libavutil/motion_vector.h>
#include <libavutil/murmur3.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixelutils.h>
#include <libavutil/pixfmt.h>
#include <libavutil/random_seed.h>
#include <libavutil/rational.h>
#include <libavutil/rc4.h>
#include <libavutil/replaygain.h>
#include <libavutil/ripemd.h>
#include <libavutil/samplefmt.h>
#include <libavutil/sha.h>
#include <libavutil/sha512.h>
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
#include <libavutil/tea.h>
#include <libavutil/threadmessage.h>
#include <libavutil/time.h>
#include <libavutil/timecode.h>
#include <libavutil/timestamp.h>
#include <libavutil/tree.h>
#include <libavutil/twofish.h>
#include <libavutil/tx.h>
#include <libavutil/uuid.h>
#include <libavutil/version.h>
#include <libavutil/video_enc_params.h>
#include <libavutil/xtea.h>
#include <libswresample/swresample.h>
#include <libswresample/version.h>
#include <libswresample/version_major.h>
#include <libswscale/swscale.h>
#include <libswscale/version.h>
#include <libswscale/version_major.h>
#include <libavcodec/ac3_parser.h>
#include <libavcodec/adts_parser.h>
#include <libavcodec/avcodec.h>
#include <libavcodec/avfft.h>
#include <libavcodec/avdct.h>
#include <libavcodec/bsf.h>
#include <libavcodec/codec.h>
#include <libavcodec/codec_desc.h>
#include <libavcodec/codec_id.h>
#include <libavcodec/codec_par.h>
#include <libavcodec/defs.h>
#include <libavcodec/dirac.h>
#include <libavcodec/packet.h>
#include <libavcodec/version.h>
#include <libavcodec/version_major.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavformat/version.h>
#include <libavformat/version_major.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavfilter/version.h>
#include <libavfilter/version_major.h>
#include <libavdevice/avdevice.h>
#include <libavdevice/version.h>
#include <libavdevice/version_major.h>
}

namespace ff {
// Declares, for each listed library function, a pointer variable of the same name in namespace ff.
// The list gives the names and the library headers above give the types, so calls through the
// pointers are checked like direct ones. LibraryLoader.cpp defines the variables from the same
// list, and TLibraryLoader sets them when it binds a library and nulls them when it unloads it. A
// library must therefore be loaded before its functions are called and stay loaded until the last
// call has returned. Code that can run earlier tests the pointer first, as
// TEngineLogger::SetLogLevel does.
#define FF_SYMBOL(library, name) extern decltype(&::name) name;
// C run-time functions join the same namespace, but their entries name no library, because the
// loader assigns them all to libCrt. An entry for avcodec_version in the list becomes "extern
// decltype(&::avcodec_version) avcodec_version;". The operand of decltype is not evaluated, so
// naming the real function here creates no link dependency. The leading :: is needed because, once
// declared, the plain name inside ff means the pointer and no longer the function. To add a
// function, its header must be included above and its entry put in the list; the declaration, the
// definition and the loader's table row then follow from that entry.
#define CRT_SYMBOL(name) extern decltype(&::name) name;
#include "MediaSymbols.inc"

// Text of a library error code (the av_err2str of the headers calls the library directly).
const char* ErrorText(int code, char* buffer, size_t size);
}  // namespace ff
