#pragma once

#include "features/remote_desktop/rdp_certificate_trust.h"

class QWidget;

// Asks over the given window whether to trust an RDP certificate not seen before, its
// SHA-256 fingerprint in two lines of sixteen pairs; false once the window has gone.
RdpCertificateAsk rdpCertificateQuestion(QWidget *parent);
