/* What kzdemux needs to know of one chunk the library's chunk walk found:
 * where the compressed frame or the sound starts, the frame's time and
 * number, and whether it is a key frame. The walk itself (finding chunks,
 * skipping damage) is the library's. */
#ifndef KZCHUNK_H
#define KZCHUNK_H

#include <glib.h>

G_BEGIN_DECLS

#define KZ_FAMILY_PALOR 0x1501
#define KZ_FAMILY_QFR 0x1801
#define KZ_FAMILY_QFR_INDEXED 0x1802
#define KZ_FAMILY_R520 0x6001

typedef struct {
  guint32 frame_offset; /* bytes from the chunk start to the compressed frame */
  guint32 frame_size;
  guint32 time_stamp;   /* QFR: ms from the header; PALOR: 0 (times come from numbers) */
  guint32 frame_number;
  gboolean key;
} KzVideoChunk;

/* A "00dc" chunk of size bytes (header and payload) as the walk reported it. */
gboolean kz_chunk_parse_video (gint family, const guint8 * chunk, gsize size, KzVideoChunk * out);

/* Bytes before the sound data of a "00db" chunk of the family. */
guint32 kz_chunk_audio_header_size (gint family);

/* PALOR file header: milliseconds per frame and whether its sound is played. */
typedef struct {
  guint32 frame_ms;
  gboolean has_sound;
} KzPalorHeader;
gboolean kz_chunk_parse_palor_header (const guint8 * header, gsize size, KzPalorHeader * out);

G_END_DECLS

#endif
