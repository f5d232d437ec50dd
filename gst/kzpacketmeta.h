/* The demuxer's packet fields on a video/x-kz buffer, so that kzvideodec
 * hands the library the packet it read (where the frame starts in the
 * chunk, the picture size, the on-screen-text items) without looking into
 * the chunk's header itself. The buffer holds the chunk as recorded. */
#ifndef KZPACKETMETA_H
#define KZPACKETMETA_H

#include <gst/gst.h>

#include "KZPlaySDK.h"

G_BEGIN_DECLS

typedef struct {
  GstMeta meta;
  KZ_PACKET packet;             /* data is NULL: the bytes are the buffer's */
} KzPacketMeta;

GType kz_packet_meta_api_get_type (void);
#define KZ_PACKET_META_API_TYPE (kz_packet_meta_api_get_type ())

/* Attaches a copy of packet's fields (not its bytes). */
KzPacketMeta *kz_packet_meta_add (GstBuffer * buffer, const KZ_PACKET * packet);
KzPacketMeta *kz_packet_meta_get (GstBuffer * buffer);

/* The caps of the recorder's wall-clock reference timestamps. */
#define KZ_RECORDER_CLOCK_CAPS "timestamp/x-kz-recorder"

/* The recorder's local time, without a zone, as nanoseconds from 1970 read
 * as UTC; GST_CLOCK_TIME_NONE when it is no valid date. */
GstClockTime kz_wall_clock_to_time (const KZ_SYSTEMTIME * t);

G_END_DECLS

#endif
