// Tells the save front end that this build links the JPEG and PNG writers.
#include "imagesave/writers/linked_writers.h"

namespace imagesave {

HRESULT LinkedWritersPresence() { return S_OK; }

}  // namespace imagesave
