#include "kzvideodec.h"

#include <string.h>

GST_DEBUG_CATEGORY_STATIC (kz_video_dec_debug);
#define GST_CAT_DEFAULT kz_video_dec_debug

/* The decoder takes a frame 16 bytes into its buffer; a tail of zeros keeps
 * its bit reader inside the buffer at the end of a frame. */
#define KZ_LEAD 16
#define KZ_TAIL 64

enum { PROP_0, PROP_POST_FILTER };

struct _GstKzVideoDec {
  GstVideoDecoder parent;
  gboolean post_filter;
  KZ_DECODER decoder;
  gint width, height;           /* picture size */
  gint coded_width, coded_height;       /* rounded up to macroblocks */
  guint8 *input;
  gsize input_size;
  guint8 *picture;              /* packed YUY2, coded size */
  gboolean need_key;
  GstVideoCodecState *input_state;
};

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE ("sink",
    GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS ("video/x-kz, width = (int) [ 16, 720 ], height = (int) [ 16, 576 ]"));

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE ("src",
    GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS (GST_VIDEO_CAPS_MAKE ("{ YUY2, I420 }")));

G_DEFINE_TYPE (GstKzVideoDec, gst_kz_video_dec, GST_TYPE_VIDEO_DECODER);

static void
free_decoder (GstKzVideoDec * dec)
{
  if (dec->decoder)
    KZ_PLAY_DecFree (dec->decoder);
  dec->decoder = NULL;
  g_clear_pointer (&dec->picture, g_free);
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
    /* Downstream's first choice; YUY2, the decoder's own layout, otherwise. */
    GstStructure *s = gst_caps_get_structure (peer, 0);
    const gchar *name = gst_structure_get_string (s, "format");
    if (!name) {
      const GValue *list = gst_structure_get_value (s, "format");
      if (list && GST_VALUE_HOLDS_LIST (list) && gst_value_list_get_size (list) > 0) {
        const GValue *first = gst_value_list_get_value (list, 0);
        name = G_VALUE_HOLDS_STRING (first) ? g_value_get_string (first) : NULL;
      }
    }
    for (guint i = 0; !name && i < gst_caps_get_size (peer); ++i)
      name = gst_structure_get_string (gst_caps_get_structure (peer, i), "format");
    if (name && strcmp (name, "I420") == 0)
      format = GST_VIDEO_FORMAT_I420;
  }
  if (peer)
    gst_caps_unref (peer);
  return format;
}

static gboolean
set_format (GstVideoDecoder * base, GstVideoCodecState * state)
{
  GstKzVideoDec *dec = GST_KZ_VIDEO_DEC (base);
  GstStructure *s = gst_caps_get_structure (state->caps, 0);
  gint width = 0, height = 0;
  if (!gst_structure_get_int (s, "width", &width) || !gst_structure_get_int (s, "height", &height))
    return FALSE;
  if (!dec->decoder || width != dec->width || height != dec->height) {
    free_decoder (dec);
    dec->width = width;
    dec->height = height;
    dec->coded_width = (width + 15) & ~15;
    dec->coded_height = (height + 15) & ~15;
    dec->decoder = KZ_PLAY_DecInit (dec->coded_width, dec->coded_height);
    if (!dec->decoder)
      return FALSE;
    dec->picture = g_malloc0 ((gsize) dec->coded_width * dec->coded_height * 2);
    dec->need_key = TRUE;
  }
  if (dec->input_state)
    gst_video_codec_state_unref (dec->input_state);
  dec->input_state = gst_video_codec_state_ref (state);
  GstVideoCodecState *out = gst_video_decoder_set_output_state (base, choose_format (dec), width, height, state);
  /* The decoder writes studio-range BT.601 samples. */
  out->info.colorimetry.range = GST_VIDEO_COLOR_RANGE_16_235;
  out->info.colorimetry.matrix = GST_VIDEO_COLOR_MATRIX_BT601;
  gst_video_codec_state_unref (out);
  return gst_video_decoder_negotiate (base);
}

/* Packed YUY2 of the coded size into the negotiated frame. Two picture rows
 * share one chroma row of the decoder, so taking the chroma of the even rows
 * gives I420 without loss. */
static void
copy_out (GstKzVideoDec * dec, GstVideoFrame * frame)
{
  const gint w = dec->width, h = dec->height;
  const gsize src_stride = (gsize) dec->coded_width * 2;
  if (GST_VIDEO_FRAME_FORMAT (frame) == GST_VIDEO_FORMAT_YUY2) {
    guint8 *dst = GST_VIDEO_FRAME_PLANE_DATA (frame, 0);
    gint stride = GST_VIDEO_FRAME_PLANE_STRIDE (frame, 0);
    for (gint y = 0; y < h; ++y)
      memcpy (dst + (gsize) y * stride, dec->picture + y * src_stride, (gsize) w * 2);
    return;
  }
  guint8 *py = GST_VIDEO_FRAME_COMP_DATA (frame, 0);
  guint8 *pu = GST_VIDEO_FRAME_COMP_DATA (frame, 1);
  guint8 *pv = GST_VIDEO_FRAME_COMP_DATA (frame, 2);
  gint sy = GST_VIDEO_FRAME_COMP_STRIDE (frame, 0);
  gint su = GST_VIDEO_FRAME_COMP_STRIDE (frame, 1);
  gint sv = GST_VIDEO_FRAME_COMP_STRIDE (frame, 2);
  for (gint y = 0; y < h; ++y) {
    const guint8 *row = dec->picture + y * src_stride;
    guint8 *ly = py + (gsize) y * sy;
    for (gint x = 0; x < w; ++x)
      ly[x] = row[2 * x];
    if (y & 1)
      continue;
    guint8 *lu = pu + (gsize) (y / 2) * su, *lv = pv + (gsize) (y / 2) * sv;
    for (gint x = 0; x < (w + 1) / 2; ++x) {
      lu[x] = row[4 * x + 1];
      lv[x] = row[4 * x + 3];
    }
  }
}

static GstFlowReturn
handle_frame (GstVideoDecoder * base, GstVideoCodecFrame * frame)
{
  GstKzVideoDec *dec = GST_KZ_VIDEO_DEC (base);
  if (!dec->decoder) {
    gst_video_decoder_drop_frame (base, frame);
    return GST_FLOW_NOT_NEGOTIATED;
  }
  gboolean key = GST_VIDEO_CODEC_FRAME_IS_SYNC_POINT (frame);
  if (dec->need_key && !key) {
    /* A predicted frame needs the pictures before it. */
    gst_video_decoder_drop_frame (base, frame);
    return GST_FLOW_OK;
  }
  GstMapInfo map;
  if (!gst_buffer_map (frame->input_buffer, &map, GST_MAP_READ)) {
    gst_video_decoder_drop_frame (base, frame);
    return GST_FLOW_ERROR;
  }
  gsize need = KZ_LEAD + map.size + KZ_TAIL;
  if (dec->input_size < need) {
    g_free (dec->input);
    dec->input = g_malloc0 (need);
    dec->input_size = need;
  }
  memcpy (dec->input + KZ_LEAD, map.data, map.size);
  memset (dec->input + KZ_LEAD + map.size, 0, KZ_TAIL);
  gst_buffer_unmap (frame->input_buffer, &map);

  /* Late frames are still decoded (the next ones predict from them) but not
   * converted or shown. */
  gboolean late = gst_video_decoder_get_max_decode_time (base, frame) < 0;
  GST_OBJECT_LOCK (dec);
  gint32 flags = dec->post_filter ? 0 : 1;
  GST_OBJECT_UNLOCK (dec);
  GstVideoCodecState *state = NULL;
  GstVideoFrame out;
  gboolean mapped = FALSE;
  guint8 *target = NULL;
  if (!late) {
    GstFlowReturn ret = gst_video_decoder_allocate_output_frame (base, frame);
    if (ret != GST_FLOW_OK) {
      gst_video_decoder_drop_frame (base, frame);
      return ret;
    }
    state = gst_video_decoder_get_output_state (base);
    mapped = gst_video_frame_map (&out, &state->info, frame->output_buffer, GST_MAP_WRITE);
    if (!mapped) {
      gst_video_codec_state_unref (state);
      gst_video_decoder_drop_frame (base, frame);
      return GST_FLOW_ERROR;
    }
    /* Packed output of whole macroblocks with the decoder's own row length
     * needs no copy. */
    gboolean direct = GST_VIDEO_FRAME_FORMAT (&out) == GST_VIDEO_FORMAT_YUY2 &&
        dec->width == dec->coded_width && dec->height == dec->coded_height &&
        GST_VIDEO_FRAME_PLANE_STRIDE (&out, 0) == dec->coded_width * 2;
    target = direct ? GST_VIDEO_FRAME_PLANE_DATA (&out, 0) : dec->picture;
  }
  gint32 result = KZ_PLAY_DecFrameEx (dec->decoder, dec->input, target, flags);
  if (mapped && result != 0 && target == dec->picture)
    copy_out (dec, &out);
  if (mapped) {
    gst_video_frame_unmap (&out);
    gst_video_codec_state_unref (state);
  }
  if (result == 0) {
    /* Damage: counted against max-errors, the next key frame repairs it. */
    GstFlowReturn ret = GST_FLOW_OK;
    GST_VIDEO_DECODER_ERROR (dec, 1, STREAM, DECODE, ("The decoder refused a frame"), (NULL), ret);
    gst_video_decoder_drop_frame (base, frame);
    return ret;
  }
  dec->need_key = FALSE;
  if (late) {
    GST_DEBUG_OBJECT (dec, "late frame decoded, not shown");
    return gst_video_decoder_drop_frame (base, frame);
  }
  return gst_video_decoder_finish_frame (base, frame);
}

static gboolean
flush (GstVideoDecoder * base)
{
  GST_KZ_VIDEO_DEC (base)->need_key = TRUE;
  return TRUE;
}

static gboolean
stop (GstVideoDecoder * base)
{
  GstKzVideoDec *dec = GST_KZ_VIDEO_DEC (base);
  free_decoder (dec);
  g_clear_pointer (&dec->input, g_free);
  dec->input_size = 0;
  dec->width = dec->height = 0;
  if (dec->input_state)
    gst_video_codec_state_unref (dec->input_state);
  dec->input_state = NULL;
  return TRUE;
}

static void
set_property (GObject * object, guint id, const GValue * value, GParamSpec * pspec)
{
  GstKzVideoDec *dec = GST_KZ_VIDEO_DEC (object);
  if (id == PROP_POST_FILTER) {
    GST_OBJECT_LOCK (dec);
    dec->post_filter = g_value_get_boolean (value);
    GST_OBJECT_UNLOCK (dec);
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID (object, id, pspec);
  }
}

static void
get_property (GObject * object, guint id, GValue * value, GParamSpec * pspec)
{
  GstKzVideoDec *dec = GST_KZ_VIDEO_DEC (object);
  if (id == PROP_POST_FILTER) {
    GST_OBJECT_LOCK (dec);
    g_value_set_boolean (value, dec->post_filter);
    GST_OBJECT_UNLOCK (dec);
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID (object, id, pspec);
  }
}

static void
gst_kz_video_dec_class_init (GstKzVideoDecClass * klass)
{
  GObjectClass *object_class = G_OBJECT_CLASS (klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);
  GstVideoDecoderClass *dec_class = GST_VIDEO_DECODER_CLASS (klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  g_object_class_install_property (object_class, PROP_POST_FILTER,
      g_param_spec_boolean ("post-filter", "Post-filter",
          "Smooth block edges with the decoder's deblocking post-filter (off: the pictures the player shows)",
          FALSE,
          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING));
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
  dec->need_key = TRUE;
  gst_video_decoder_set_packetized (GST_VIDEO_DECODER (dec), TRUE);
  gst_video_decoder_set_needs_format (GST_VIDEO_DECODER (dec), TRUE);
}
