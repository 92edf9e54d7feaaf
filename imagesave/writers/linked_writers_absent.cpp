// The Windows DLL's JPEG and PNG writers: none. The effect saves only BMP and the DLL exports nothing
// else, so no caller of it can reach these codes; they answer E_NOTIMPL.
#include "imagesave/writers/linked_writers.h"

namespace imagesave {

HRESULT WriteJpeg(const ImageRecord&, OutputStream&) { return E_NOTIMPL; }
HRESULT WritePng(const ImageRecord&, OutputStream&) { return E_NOTIMPL; }
HRESULT LinkedWritersPresence() { return E_NOTIMPL; }

}  // namespace imagesave
