/* kzdemux: a recording's bytes in, the recorders' video frames (video/x-kz)
 * and their sound out. */
#ifndef KZDEMUX_H
#define KZDEMUX_H

#include <gst/gst.h>

#include "KZPlaySDK.h"
#include "kzchunk.h"

G_BEGIN_DECLS

#define GST_TYPE_KZ_DEMUX (gst_kz_demux_get_type ())
G_DECLARE_FINAL_TYPE (GstKzDemux, gst_kz_demux, GST, KZ_DEMUX, GstElement)

struct _GstKzDemux {
  GstElement parent;
  GstPad *sinkpad;
  GstPad *videopad;
  GstPad *audiopad;

  /* The recording as the library opened it. */
  gboolean opened;
  KZ_PORT port;
  gchar *spool_path;            /* a copy of a source that has no file */
  gint family;
  gint width, height;
  guint32 frame_ms;
  guint32 duration_ms;
  gboolean has_sound;
  gboolean has_start_time;
  KZ_SYSTEMTIME start_time;
  KeyFrameEntry *index;
  guint index_count;
  guint64 file_size;

  /* Chunk walk. */
  guint32 first_time_stamp;     /* QFR: header time of the first key frame */
  guint32 first_frame_number;
  guint32 restart_time;         /* key frame the walk starts from next */
  gboolean restart_walk;
  guint64 expected_offset;      /* where the next chunk should start */
  guint damage_reported;
  /* R520: frames follow the frame table, each with its own length word. */
  GArray *r520_offsets;         /* guint64 file offset of frame n + 1 at n */
  guint32 r520_next;            /* number of the next frame, from 1 */
  guint32 r520_frames;

  /* Output state. */
  GstSegment segment;
  gboolean need_segment;
  guint32 seqnum;
  GstClockTime last_video_pts;
  GstClockTime next_audio_pts;
  gboolean audio_discont, video_discont;

  /* Push mode: the library's stream player decodes; its pictures wait in
   * a queue for the video pad's task. */
  GByteArray *stream_header;
  KZ_PORT stream_port;
  gint stream_id;
  GAsyncQueue *pictures;
  gint stream_eos;              /* atomic: upstream ended */
  gint flushing;                /* atomic */
  gboolean stream_caps_sent;
  guint64 stream_pictures;      /* under the same lock */
  gint64 last_picture_us;       /* under the lock of the callback's table */
};

void gst_kz_demux_loop_func (GstPad * pad);
/* A source pad with its stream-start (and caps, when given) sent. */
GstPad *gst_kz_demux_make_pad (GstKzDemux * demux, GstStaticPadTemplate * templ, const gchar * name,
    GstCaps * caps, const gchar * id);
extern GstStaticPadTemplate gst_kz_demux_video_template;
/* Pushes a serialized event in order with the pad's buffers. */
void gst_kz_demux_send (GstKzDemux * demux, GstPad * pad, GstEvent * event);

/* Push mode (kzdemux_push.c). */
void gst_kz_demux_push_init (GstKzDemux * demux);
gboolean gst_kz_demux_push_activate (GstKzDemux * demux, gboolean active);
void gst_kz_demux_push_reset (GstKzDemux * demux);

/* Pull mode (kzdemux_pull.c). */
GstFlowReturn gst_kz_demux_open (GstKzDemux * demux);
GstFlowReturn gst_kz_demux_step (GstKzDemux * demux);
void gst_kz_demux_close (GstKzDemux * demux);
GstFlowReturn gst_kz_demux_pull_bytes (GstKzDemux * demux, guint64 offset, guint size, GstBuffer ** buffer);
void gst_kz_demux_report_damage (GstKzDemux * demux, guint64 offset, guint64 length, const gchar * what);
GstFlowReturn gst_kz_demux_push_on (GstKzDemux * demux, GstPad * pad, GstBuffer * buffer);

/* R520 family (kzdemux_r520.c). */
void gst_kz_demux_r520_prepare (GstKzDemux * demux);
GstFlowReturn gst_kz_demux_r520_step (GstKzDemux * demux);

/* The key-frame index entry at or before ms (the first when none is). */
const KeyFrameEntry *gst_kz_demux_key_before (GstKzDemux * demux, guint32 ms);

GST_DEBUG_CATEGORY_EXTERN (kz_demux_debug);

G_END_DECLS

#endif
