#include "kzvideodec.h"

#include <string.h>

#include "kzpacketmeta.h"

GST_DEBUG_CATEGORY_STATIC (kz_video_dec_debug);
#define GST_CAT_DEFAULT kz_video_dec_debug

enum { PROP_0, PROP_POST_FILTER, PROP_EXPAND_RANGE, PROP_OSD };

struct _GstKzVideoDec {
  GstVideoDecoder parent;
  /* Properties (object lock). */
  gboolean post_filter, expand_range, osd;
  /* Streaming thread. */
  KZ_DEMUX_DECODER decoder;
  gint family;
  guint32 options;              /* the decoder's KZ_DECODE_ flags */
  gint width, height;           /* of the negotiated output */
  gint pixel_format;            /* a KZ_PIXEL_ format */
  gboolean need_key;
  GstVideoCodecState *input_state;
};

/* The pull API's layouts and their GStreamer names. */
static const struct {
  GstVideoFormat video;
  gint pixel;
} kFormats[] = {
  {GST_VIDEO_FORMAT_YUY2, KZ_PIXEL_YUY2},
  {GST_VIDEO_FORMAT_I420, KZ_PIXEL_I420},
  {GST_VIDEO_FORMAT_RGB, KZ_PIXEL_RGB24},
  {GST_VIDEO_FORMAT_BGR, KZ_PIXEL_BGR24},
  {GST_VIDEO_FORMAT_BGRx, KZ_PIXEL_RGB32},
  {GST_VIDEO_FORMAT_GRAY8, KZ_PIXEL_GRAY},
};

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE ("sink",
    GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS ("video/x-kz, width = (int) [ 1, 4080 ], height = (int) [ 1, 4080 ]"));

/* YUY2 first: the decoder's own layout. */
static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE ("src",
    GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS (GST_VIDEO_CAPS_MAKE ("{ YUY2, I420, RGB, BGR, BGRx, GRAY8 }")));

G_DEFINE_TYPE (GstKzVideoDec, gst_kz_video_dec, GST_TYPE_VIDEO_DECODER);

static guint32
wanted_options (GstKzVideoDec * dec)
{
  GST_OBJECT_LOCK (dec);
  guint32 options = (dec->expand_range ? KZ_DECODE_EXPAND_RANGE : 0) | (dec->osd ? KZ_DECODE_OSD : 0) |
      (dec->post_filter ? KZ_DECODE_POST_FILTER : 0);
  GST_OBJECT_UNLOCK (dec);
  return options;
}

static void
close_decoder (GstKzVideoDec * dec)
{
  KZ_DEMUX_DecoderClose (dec->decoder);
  dec->decoder = NULL;
}

static gboolean
open_decoder (GstKzVideoDec * dec)
{
  close_decoder (dec);
  dec->options = wanted_options (dec);
  int32_t r = KZ_DEMUX_DecoderOpen (dec->family, dec->options, &dec->decoder);
  if (r != KZ_ERR_NONE) {
    GST_ELEMENT_ERROR (dec, LIBRARY, INIT, ("The decoder cannot be made"), ("%s", KZ_ErrorText (r)));
    dec->decoder = NULL;
    return FALSE;
  }
  dec->need_key = TRUE;
  return TRUE;
}

static gint
pixel_format_of (GstVideoFormat format)
{
  for (guint i = 0; i < G_N_ELEMENTS (kFormats); ++i)
    if (kFormats[i].video == format)
      return kFormats[i].pixel;
  return 0;
}

static GstVideoFormat
choose_format (GstKzVideoDec * dec)
{
  GstPad *src = GST_VIDEO_DECODER_SRC_PAD (dec);
  GstCaps *templ = gst_pad_get_pad_template_caps (src);
  GstCaps *peer = gst_pad_peer_query_caps (src, templ);
  gst_caps_unref (templ);
  GstVideoFormat format = GST_VIDEO_FORMAT_YUY2;
  if (peer && !gst_caps_is_empty (peer)) {
    /* Downstream's first choice. */
    peer = gst_caps_truncate (gst_caps_make_writable (peer));
    GstStructure *s = gst_caps_get_structure (peer, 0);
    gst_structure_fixate_field_string (s, "format", "YUY2");
    const gchar *name = gst_structure_get_string (s, "format");
    GstVideoFormat f = name ? gst_video_format_from_string (name) : GST_VIDEO_FORMAT_UNKNOWN;
    if (pixel_format_of (f))
      format = f;
  }
  if (peer)
    gst_caps_unref (peer);
  return format;
}

/* Output caps for a picture size: the chosen layout, and the range the
 * options give (YUV only; RGB is full range anyway). */
static gboolean
set_output (GstKzVideoDec * dec, gint width, gint height)
{
  GstVideoDecoder *base = GST_VIDEO_DECODER (dec);
  GstVideoFormat format = choose_format (dec);
  GstVideoCodecState *out = gst_video_decoder_set_output_state (base, format, width, height, dec->input_state);
  if (GST_VIDEO_INFO_IS_YUV (&out->info)) {
    out->info.colorimetry.range = (dec->options & KZ_DECODE_EXPAND_RANGE) ? GST_VIDEO_COLOR_RANGE_0_255
        : GST_VIDEO_COLOR_RANGE_16_235;
    out->info.colorimetry.matrix = GST_VIDEO_COLOR_MATRIX_BT601;
  }
  gst_video_codec_state_unref (out);
  dec->width = width;
  dec->height = height;
  dec->pixel_format = pixel_format_of (format);
  return gst_video_decoder_negotiate (base);
}

static gboolean
set_format (GstVideoDecoder * base, GstVideoCodecState * state)
{
  GstKzVideoDec *dec = GST_KZ_VIDEO_DEC (base);
  GstStructure *s = gst_caps_get_structure (state->caps, 0);
  gint width = 0, height = 0, family = 0;
  if (!gst_structure_get_int (s, "width", &width) || !gst_structure_get_int (s, "height", &height) ||
      !gst_structure_get_int (s, "family", &family))
    return FALSE;
  if (!dec->decoder || family != dec->family) {
    dec->family = family;
    if (!open_decoder (dec))
      return FALSE;
  }
  if (dec->input_state)
    gst_video_codec_state_unref (dec->input_state);
  dec->input_state = gst_video_codec_state_ref (state);
  return set_output (dec, width, height);
}

/* The decoder's tight rows into the frame's own strides. */
static void
copy_picture (const KZ_PICTURE * pic, GstVideoFrame * frame)
{
  guint planes = pic->format == KZ_PIXEL_I420 ? 3 : 1;
  for (guint p = 0; p < planes; ++p) {
    guint8 *dst = GST_VIDEO_FRAME_PLANE_DATA (frame, p);
    gint dst_stride = GST_VIDEO_FRAME_PLANE_STRIDE (frame, p);
    gint rows = p == 0 ? pic->height : (pic->height + 1) / 2;
    gsize row = (gsize) pic->strides[p];
    if (dst_stride == pic->strides[p]) {
      memcpy (dst, pic->planes[p], row * (gsize) rows);
      continue;
    }
    for (gint y = 0; y < rows; ++y)
      memcpy (dst + (gsize) y * dst_stride, pic->planes[p] + (gsize) y * row, row);
  }
}

static GstFlowReturn
refused (GstKzVideoDec * dec, GstVideoCodecFrame * frame, int32_t code)
{
  /* Damage: counted against max-errors; the next key frame repairs it. */
  GstFlowReturn ret = GST_FLOW_OK;
  dec->need_key = TRUE;
  GST_VIDEO_DECODER_ERROR (dec, 1, STREAM, DECODE, ("The decoder refused a frame"), ("%s", KZ_ErrorText (code)),
      ret);
  gst_video_decoder_drop_frame (GST_VIDEO_DECODER (dec), frame);
  return ret;
}

static GstFlowReturn
handle_frame (GstVideoDecoder * base, GstVideoCodecFrame * frame)
{
  GstKzVideoDec *dec = GST_KZ_VIDEO_DEC (base);
  KzPacketMeta *meta = kz_packet_meta_get (frame->input_buffer);
  gboolean key = GST_VIDEO_CODEC_FRAME_IS_SYNC_POINT (frame);
  /* Nothing to decode: an empty buffer, or one that lost its packet
   * fields; a predicted frame needs the pictures before it. */
  if (!dec->decoder || !meta || gst_buffer_get_size (frame->input_buffer) == 0 || (dec->need_key && !key)) {
    GST_DEBUG_OBJECT (dec, "frame dropped: %s", !meta ? "no packet fields" : "waiting for a key frame");
    return gst_video_decoder_drop_frame (base, frame);
  }
  /* Changed options apply from a key frame on. */
  if (key && wanted_options (dec) != dec->options) {
    if (!open_decoder (dec) || !set_output (dec, dec->width, dec->height)) {
      gst_video_decoder_drop_frame (base, frame);
      return GST_FLOW_ERROR;
    }
  }
  GstMapInfo map;
  if (!gst_buffer_map (frame->input_buffer, &map, GST_MAP_READ)) {
    gst_video_decoder_drop_frame (base, frame);
    return GST_FLOW_ERROR;
  }
  KZ_PACKET packet = meta->packet;
  packet.data = map.data;
  packet.size = (uint32_t) map.size;
  KZ_PICTURE pic;
  int32_t r = KZ_DEMUX_DecodeVideo (dec->decoder, &packet, dec->pixel_format, &pic);
  gst_buffer_unmap (frame->input_buffer, &map);
  if (r != KZ_ERR_NONE)
    return refused (dec, frame, r);
  dec->need_key = FALSE;
  /* Late frames are decoded (the next ones predict from them) but not shown. */
  if (gst_video_decoder_get_max_decode_time (base, frame) < 0) {
    GST_DEBUG_OBJECT (dec, "late frame decoded, not shown");
    return gst_video_decoder_drop_frame (base, frame);
  }
  if ((pic.width != dec->width || pic.height != dec->height) && !set_output (dec, pic.width, pic.height)) {
    gst_video_decoder_drop_frame (base, frame);
    return GST_FLOW_NOT_NEGOTIATED;
  }
  GstFlowReturn ret = gst_video_decoder_allocate_output_frame (base, frame);
  if (ret != GST_FLOW_OK) {
    gst_video_decoder_drop_frame (base, frame);
    return ret;
  }
  GstVideoCodecState *state = gst_video_decoder_get_output_state (base);
  GstVideoFrame out;
  gboolean mapped = gst_video_frame_map (&out, &state->info, frame->output_buffer, GST_MAP_WRITE);
  gst_video_codec_state_unref (state);
  if (!mapped) {
    gst_video_decoder_drop_frame (base, frame);
    return GST_FLOW_ERROR;
  }
  copy_picture (&pic, &out);
  gst_video_frame_unmap (&out);
  return gst_video_decoder_finish_frame (base, frame);
}

static gboolean
flush (GstVideoDecoder * base)
{
  GstKzVideoDec *dec = GST_KZ_VIDEO_DEC (base);
  if (dec->decoder)
    KZ_DEMUX_DecoderReset (dec->decoder);
  dec->need_key = TRUE;
  return TRUE;
}

static gboolean
stop (GstVideoDecoder * base)
{
  GstKzVideoDec *dec = GST_KZ_VIDEO_DEC (base);
  close_decoder (dec);
  dec->family = 0;
  dec->width = dec->height = 0;
  if (dec->input_state)
    gst_video_codec_state_unref (dec->input_state);
  dec->input_state = NULL;
  return TRUE;
}

static gboolean *
property_field (GstKzVideoDec * dec, guint id)
{
  switch (id) {
    case PROP_POST_FILTER:
      return &dec->post_filter;
    case PROP_EXPAND_RANGE:
      return &dec->expand_range;
    case PROP_OSD:
      return &dec->osd;
    default:
      return NULL;
  }
}

static void
set_property (GObject * object, guint id, const GValue * value, GParamSpec * pspec)
{
  GstKzVideoDec *dec = GST_KZ_VIDEO_DEC (object);
  gboolean *field = property_field (dec, id);
  if (!field) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID (object, id, pspec);
    return;
  }
  GST_OBJECT_LOCK (dec);
  *field = g_value_get_boolean (value);
  GST_OBJECT_UNLOCK (dec);
}

static void
get_property (GObject * object, guint id, GValue * value, GParamSpec * pspec)
{
  GstKzVideoDec *dec = GST_KZ_VIDEO_DEC (object);
  gboolean *field = property_field (dec, id);
  if (!field) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID (object, id, pspec);
    return;
  }
  GST_OBJECT_LOCK (dec);
  g_value_set_boolean (value, *field);
  GST_OBJECT_UNLOCK (dec);
}

static void
install (GObjectClass * klass, guint id, const gchar * name, const gchar * nick, const gchar * blurb,
    gboolean fallback)
{
  g_object_class_install_property (klass, id, g_param_spec_boolean (name, nick, blurb, fallback,
          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING));
}

static void
gst_kz_video_dec_class_init (GstKzVideoDecClass * klass)
{
  GObjectClass *object_class = G_OBJECT_CLASS (klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);
  GstVideoDecoderClass *dec_class = GST_VIDEO_DECODER_CLASS (klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  install (object_class, PROP_POST_FILTER, "post-filter", "Post-filter",
      "Smooth block edges with the decoder's deblocking post-filter (off: the pictures the player shows; "
      "a change applies from the next key frame)", FALSE);
  install (object_class, PROP_EXPAND_RANGE, "expand-range", "Expand range",
      "Studio range (16-235) to full range, as the player shows pictures (a change applies from the next key "
      "frame)", TRUE);
  install (object_class, PROP_OSD, "osd", "On-screen text",
      "Draw the recorder's on-screen text into the pictures, as the player does (a change applies from the "
      "next key frame)", TRUE);
  gst_element_class_add_static_pad_template (element_class, &sink_template);
  gst_element_class_add_static_pad_template (element_class, &src_template);
  gst_element_class_set_static_metadata (element_class, "KZ video decoder", "Codec/Decoder/Video",
      "Decodes the video frames of the KZ digital video recorders with the KZPlaySDK decoder",
      "KZPlaySDK developers");
  dec_class->set_format = set_format;
  dec_class->handle_frame = handle_frame;
  dec_class->flush = flush;
  dec_class->stop = stop;
  GST_DEBUG_CATEGORY_INIT (kz_video_dec_debug, "kzvideodec", 0, "KZ video decoder");
}

static void
gst_kz_video_dec_init (GstKzVideoDec * dec)
{
  dec->post_filter = FALSE;
  dec->expand_range = TRUE;
  dec->osd = TRUE;
  dec->need_key = TRUE;
  gst_video_decoder_set_packetized (GST_VIDEO_DECODER (dec), TRUE);
  gst_video_decoder_set_needs_format (GST_VIDEO_DECODER (dec), TRUE);
}
