/*
 * Builds the serial link over the port map this object owns, which is moved in before the link
 * uses it.
 */
#include "transfer/serial_transfer_link.h"

#include "common/transfer_state.h"

SerialTransferLink::SerialTransferLink(TransferState& state, const Options& options,
                                       const ActiveProfile& profile, PortMap ports,
                                       TransferView& view)
    : m_ports(std::move(ports)), m_link(state, options, profile, m_ports, view)
{
}
