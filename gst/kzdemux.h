/* kzdemux: a recording's bytes in, the recorders' video chunks (video/x-kz)
 * and their sound out. The library's pull API reads the recording: in pull
 * mode through its read-at callback (gst_pad_pull_range), in push mode from
 * the bytes the chain function hands it. */
#ifndef KZDEMUX_H
#define KZDEMUX_H

#include <gst/gst.h>
#include <gst/base/gstadapter.h>
#include <gst/base/gstflowcombiner.h>

#include "KZPlaySDK.h"

G_BEGIN_DECLS

#define GST_TYPE_KZ_DEMUX (gst_kz_demux_get_type ())
G_DECLARE_FINAL_TYPE (GstKzDemux, gst_kz_demux, GST, KZ_DEMUX, GstElement)

/* How pushed bytes reach the library. */
typedef enum {
  KZ_PUSH_UNDECIDED,            /* too few bytes yet to tell */
  KZ_PUSH_STREAM,               /* a stream header, then chunks: pushed as they come */
  KZ_PUSH_FILE,                 /* no stream header: a file's bytes from its first, pushed as they come */
  KZ_PUSH_RELAYED,              /* a file from a source that seeks in bytes: read as if pulled */
} KzPushWay;

/* Push mode from a source that seeks in bytes (kzdemux_relay.c): the
 * reader runs on its own task as in pull mode, its read-at callback takes
 * the pushed bytes from a window and asks upstream, by a byte seek, for an
 * offset the window will not reach. */
typedef struct {
  GMutex lock;                  /* the fields below and the window (the adapter) */
  GCond moved;                  /* bytes came or were taken, or a wait must end */
  GstTask *task;
  GRecMutex task_lock;
  guint64 window_offset;        /* input offset of the adapter's first byte */
  guint64 stream_pos;           /* input offset of the next pushed byte */
  guint64 want;                 /* offset the reader reads next */
  guint64 segment_start;        /* of upstream's last byte segment */
  gboolean awaiting_segment;    /* a byte seek was sent: what comes before its segment is stale */
  gboolean flushed_since_seek;  /* upstream's flush for that seek has ended */
  gboolean upstream_flushing;
  gboolean upstream_eos;
  gboolean interrupted;         /* a seek waits for the reader */
  gboolean stopping;
} KzRelay;

struct _GstKzDemux {
  GstElement parent;
  GstPad *sinkpad;
  GstPad *videopad;
  GstPad *audiopad;
  GstFlowCombiner *combiner;

  /* The library's reader of the input. */
  KZ_DEMUXER reader;
  KZ_DEMUX_INFO info;
  guint64 input_size;
  GstFlowReturn pull_flow;      /* of the last pull in the read callback */
  GstClockTime frame_duration;

  /* Push mode. */
  KzPushWay push_way;
  GstAdapter *adapter;          /* bytes before the way is known */
  gboolean upstream_ended;
  KzRelay relay;

  /* Pads are announced once the first frame is read and it is known
   * whether sound comes; until then the buffers wait here. */
  gboolean pads_decided;
  GQueue waiting;               /* KzWaiting */
  guint packets_since_video;
  gboolean preparing;           /* opening: nothing is pushed yet */
  gboolean ended;               /* the reader gave its end while opening */

  /* Output state. */
  GstSegment segment;
  gboolean need_segment;
  guint32 seqnum;
  GstClockTime last_video_pts;
  GstClockTime next_audio_pts;
  gboolean video_discont, audio_discont;
  guint damage_reported;
};

/* Both modes (kzdemux.c). */
/* Reads and hands on one packet: GST_FLOW_CUSTOM_SUCCESS when pushed input
 * needs more bytes, GST_FLOW_EOS at the end. */
GstFlowReturn gst_kz_demux_read_step (GstKzDemux * demux);
void gst_kz_demux_close_reader (GstKzDemux * demux);
GstClockTime gst_kz_demux_duration (GstKzDemux * demux);
/* Pull mode, or pushed input read as if pulled. */
gboolean gst_kz_demux_pulls (GstKzDemux * demux);
/* One turn of a reading task: FALSE once it stopped (and said so downstream). */
gboolean gst_kz_demux_reading_turn (GstKzDemux * demux);

/* Packets to pads (kzdemux_output.c). */
void gst_kz_demux_output_init (GstKzDemux * demux);
void gst_kz_demux_output_reset (GstKzDemux * demux);
/* The reader's figures; a stream learns its picture size from its first
 * frame (packet, or NULL). */
void gst_kz_demux_learn_figures (GstKzDemux * demux, const KZ_PACKET * packet);
GstFlowReturn gst_kz_demux_handle_packet (GstKzDemux * demux, const KZ_PACKET * packet);
/* Announces the pads and sends what waits, when that can be decided. */
GstFlowReturn gst_kz_demux_send_held (GstKzDemux * demux);
/* The end of the packets: pads out if they wait, EOS or an error. */
GstFlowReturn gst_kz_demux_finish (GstKzDemux * demux);
void gst_kz_demux_push_event_all (GstKzDemux * demux, GstEvent * event);
void gst_kz_demux_remove_pads (GstKzDemux * demux);
void gst_kz_demux_send_segment (GstKzDemux * demux);

/* Seeks and queries on the source pads (kzdemux_seek.c). */
gboolean gst_kz_demux_src_event (GstPad * pad, GstObject * parent, GstEvent * event);
gboolean gst_kz_demux_src_query (GstPad * pad, GstObject * parent, GstQuery * query);
void gst_kz_demux_loop (GstPad * pad);

/* The input (kzdemux_input.c). */
/* The input's bytes as upstream tells them (FALSE while it cannot). */
gboolean gst_kz_demux_upstream_size (GstKzDemux * demux, gint64 * size);
/* Opens the reader on pulled input; from the reading task it first waits
 * for a source that tells its size only once its first bytes have come. */
GstFlowReturn gst_kz_demux_open_pulled (GstKzDemux * demux);
/* Whether pushed input comes from a source that seeks in bytes and tells its size. */
gboolean gst_kz_demux_upstream_seeks (GstKzDemux * demux);
GstFlowReturn gst_kz_demux_chain (GstPad * pad, GstObject * parent, GstBuffer * buffer);
/* The reader's open failed (or, pushed, its first read): the error posted. */
GstFlowReturn gst_kz_demux_open_failed (GstKzDemux * demux, int32_t code);
/* Push mode at the end of the input: what is left is read. */
GstFlowReturn gst_kz_demux_end_pushed (GstKzDemux * demux);
void gst_kz_demux_push_reset (GstKzDemux * demux);

/* Pushed input read as if pulled (kzdemux_relay.c). */
void gst_kz_demux_relay_init (GstKzDemux * demux);
void gst_kz_demux_relay_clear (GstKzDemux * demux);
/* Starts the reading task on the bytes that have come (the adapter's). */
gboolean gst_kz_demux_relay_start (GstKzDemux * demux);
KZ_ReadAtCallback gst_kz_demux_relay_reader (void);
GstFlowReturn gst_kz_demux_relay_chain (GstKzDemux * demux, GstBuffer * buffer);
/* The sink pad's events while relaying: TRUE when taken. */
gboolean gst_kz_demux_relay_event (GstKzDemux * demux, GstEvent * event);
/* Seeks: the reading task stopped and held, then let go (and restarted). */
void gst_kz_demux_relay_hold (GstKzDemux * demux);
void gst_kz_demux_relay_release (GstKzDemux * demux);
/* Before the pads go down: every wait ends, the task stops; then joined. */
void gst_kz_demux_relay_stop (GstKzDemux * demux);
void gst_kz_demux_relay_join (GstKzDemux * demux);

GST_DEBUG_CATEGORY_EXTERN (kz_demux_debug);

G_END_DECLS

#endif
