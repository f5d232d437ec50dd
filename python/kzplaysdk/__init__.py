"""kzplaysdk: recorder recordings as numpy frames, over libKZPlaySDK.

    import kzplaysdk
    with kzplaysdk.open("rec.kz") as rec:
        for frame in rec.frames(format="bgr", every=25):
            cv2.imwrite(f"{frame.number}.png", frame.image)
"""
from .errors import DamagedRecording, KZPlayError, NotARecording
from .frames import Frame
from .recording import Recording, open
from .stream import Decoder, Stream, split_frames

__all__ = ["open", "Recording", "Frame", "Stream", "Decoder", "split_frames", "KZPlayError", "NotARecording",
           "DamagedRecording", "__version__"]
__version__ = "0.1.0"
