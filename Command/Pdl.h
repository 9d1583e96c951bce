// Command builders of the two protocol variants.
//
// Pdl builds the base variant (every model but 181); HeronPdl the Heron
// variant (model 181). The channel holds one builder through a Pdl pointer
// and calls the card-handling builders virtually, so they come out in the
// variant's frame; areas, colour-data headers and the rewritable texts are
// base-frame commands in both variants.
//
// Base frame (little-endian):
//   0      lead byte 0x1B (0x1C for the status request and setting mode)
//   1      command letter
//   2, 3   parameter bytes
//   4..7   payload length: command length - 8 (colour-data header: + panel data)
//   8..    payload
//
// Heron frame (little-endian):
//   0..3   magic FE DC BA 98
//   4..7   command code, one entry of HeronPdl::m_stCmd
//   8      sequence number: 0 as built, stamped by the channel when sent
//   9..11  00 01 00
//   12..15 data length: bytes covered by the data checksum
//   16, 17 header checksum: Normal_Checksum of bytes 0..15
//   18, 19 data checksum: Normal_Checksum of the data bytes (0 without data)
//   20..   payload: the first bytes of the data
#ifndef VORTAN_COMMAND_PDL_H
#define VORTAN_COMMAND_PDL_H

#include "Command/Cmd.h"
#include "Job/JobDefs.h"

class Pdl {
public:
    Pdl() = default;
    Pdl(const Pdl&) = delete;
    Pdl& operator=(const Pdl&) = delete;

    // Virtual slots, in this order.
    virtual Cmd MakeGetStatus();
    virtual Cmd MakeFeedCard(send_card_type_e source);
    virtual Cmd MakeSetYMC(unsigned short x, unsigned short y, unsigned short width,
                           unsigned short height, dpi_mode_e mode);
    virtual Cmd MakeSetK(unsigned short x, unsigned short y, unsigned short width,
                         unsigned short height, dpi_mode_e mode);
    // 32-byte colour-data header; the length field also counts the dataSize
    // bytes of panel data the channel writes right after it. `data` is not
    // read. Empty when name is null.
    virtual Cmd MakeSendYMCHead(const char* name, unsigned short width, unsigned short height,
                                const unsigned char* data, unsigned long dataSize,
                                unsigned short top, rbn_type_e rbnType, print_type_e printType,
                                print_side_type_e sideType, bool compressed,
                                unsigned short eraseMode, unsigned short eraseValue);
    virtual Cmd MakeReverseCard(unsigned char mode);
    virtual Cmd MakeOutCard();
    virtual Cmd MakeTransfer(unsigned char mode);
    virtual Cmd MakeCardType(card_type_e type, unsigned char phase);
    virtual Cmd MakeSetO(unsigned short x, unsigned short y, unsigned short width,
                         unsigned short height, dpi_mode_e mode);
    virtual ~Pdl() = default;

    // Rewritable-card setting texts (no frame, closed by CR), both variants.
    // A card type outside 0..5 has no name and gives an empty command.
    Cmd MakeRWCardType(rw_card_type_e type);
    Cmd MakeRWCardInput(rw_card_input_e input);
    Cmd MakeRWCardOutput(rw_card_output_e output);
    Cmd MakePrintTemperature(unsigned char value);
    Cmd MakeContrast(unsigned char value);
    Cmd MakePrintSpeed(unsigned char value);
    Cmd MakeErasingTemperature(unsigned char value);

    // Writes value in decimal into out from byte 8 and returns the length of
    // the text up to there (9 or 10); values above 20 write "10". Null out: 0.
    static int MachineSetting(unsigned char* out, unsigned char value);
    // Lead byte 0x1B and the length field of a zero-filled base frame.
    static void InitCmdHead(Cmd& cmd);

private:
    Cmd MakeValueText(const char prefix[8], unsigned char value);
};

class HeronPdl : public Pdl {
public:
    Cmd MakeGetStatus() override;
    Cmd MakeFeedCard(send_card_type_e source) override;
    Cmd MakeReverseCard(unsigned char mode) override;
    Cmd MakeOutCard() override;
    Cmd MakeTransfer(unsigned char mode) override;
    Cmd MakeCardType(card_type_e type, unsigned char phase) override;

    using Pdl::MakeSendYMCHead;
    // Heron-framed colour-data header: 44 bytes whose data length and data
    // checksum cover the 24 header bytes and the dataSize bytes at `data`
    // (the panel data that would follow). The channel does not send it.
    // Empty when name is null, or when data is null and dataSize is not 0.
    virtual Cmd MakeSendYMCHead(const char* name, unsigned short width, unsigned short height,
                                const unsigned char* data, unsigned long dataSize,
                                unsigned short top, rbn_type_e rbnType, print_type_e printType,
                                print_side_type_e sideType, bool compressed);

    // start + every byte, modulo 65536.
    static short Normal_Checksum(const unsigned char* data, unsigned int len, short start);
    // One Heron frame for command index 0..7 (else empty): data length and
    // data checksum over srcLen bytes of src, payloadLen of them copied into
    // the frame (payloadLen <= srcLen; a negative one counts as 0).
    static Cmd EncodeCMD(const unsigned char* src, unsigned int srcLen, int index, int payloadLen);

    static const unsigned char m_stCmd[8][4];
    static const unsigned char kMagic[4];
    static constexpr int kHeadLen = 20;

    // Command indexes into m_stCmd.
    enum {
        kIdxUnused = 0,
        kIdxFeedCard = 1,
        kIdxColorHead = 2,
        kIdxReverseCard = 3,
        kIdxTransfer = 4,
        kIdxOutCard = 5,
        kIdxGetStatus = 6,
        kIdxCardType = 7,
    };

private:
    static Cmd EncodeData8(int index, const unsigned char data[8]);
};

#endif
