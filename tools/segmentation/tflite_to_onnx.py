#!/usr/bin/python3
"""Converts a TFLite person-segmentation network into ONNX (opset 11, NCHW, fp32) for OpenCV's DNN.

TFLite keeps tensors in NHWC order and the weights of this network in fp16 behind DEQUANTIZE
operators; ONNX in OpenCV wants NCHW and fp32. Only the operators such small mobile networks use
are known: CONV_2D, DEPTHWISE_CONV_2D, ADD, MUL, AVERAGE_POOL_2D, MEAN over the picture, RELU, HARD_SWISH,
LOGISTIC, RESIZE_BILINEAR, DEQUANTIZE and the custom transposed convolution with bias. Anything
else stops the conversion with a message naming the operator.

Usage: tflite_to_onnx.py MODEL.tflite OUT.onnx
"""

import struct
import sys

import flatbuffers
import numpy as np
import onnx
from flatbuffers import number_types as N
from flatbuffers.table import Table
from onnx import TensorProto, helper, numpy_helper

# Builtin operator codes of the TFLite schema.
ADD, AVERAGE_POOL_2D, CONV_2D, DEPTHWISE_CONV_2D, DEQUANTIZE = 0, 1, 3, 4, 6
LOGISTIC, MUL, RELU, RESIZE_BILINEAR = 14, 18, 19, 23
CUSTOM, MEAN, HARD_SWISH = 32, 40, 117
TRANSPOSE_CONV_BIAS = "Convolution2DTransposeBias"

# Tensor element types and fused activations of the TFLite schema.
TFLITE_DTYPES = {0: np.float32, 1: np.float16, 2: np.int32, 4: np.int64}
ACT_NONE, ACT_RELU = 0, 1


class Reader:
    """Field access on one flatbuffer table by field index (the schema's declaration order)."""

    def __init__(self, table):
        self.t = table

    def _off(self, i):
        return self.t.Offset(4 + 2 * i)

    def scalar(self, i, flags, default=0):
        o = self._off(i)
        return self.t.Get(flags, self.t.Pos + o) if o else default

    def string(self, i):
        o = self._off(i)
        return self.t.String(self.t.Pos + o).decode() if o else None

    def tables(self, i):
        o = self._off(i)
        if not o:
            return []
        v, n = self.t.Vector(o), self.t.VectorLen(o)
        return [Reader(Table(self.t.Bytes, self.t.Indirect(v + 4 * k))) for k in range(n)]

    def table(self, i):
        o = self._off(i)
        return Reader(Table(self.t.Bytes, self.t.Indirect(self.t.Pos + o))) if o else None

    def ints(self, i):
        o = self._off(i)
        if not o:
            return []
        v, n = self.t.Vector(o), self.t.VectorLen(o)
        return [self.t.Get(N.Int32Flags, v + 4 * k) for k in range(n)]

    def bytes(self, i):
        o = self._off(i)
        if not o:
            return b""
        v, n = self.t.Vector(o), self.t.VectorLen(o)
        return bytes(self.t.Bytes[v : v + n])


class ConversionError(Exception):
    pass


def same_pads(size, kernel, stride, dilation=1):
    """TFLite's SAME padding along one axis: (before, after)."""
    out = -(-size // stride)
    total = max((out - 1) * stride + (kernel - 1) * dilation + 1 - size, 0)
    return total // 2, total - total // 2


class Converter:
    def __init__(self, data):
        if len(data) < 8 or data[4:8] != b"TFL3":
            raise ConversionError("not a TFLite model (no TFL3 identifier)")
        root = Reader(Table(data, flatbuffers.encode.Get(N.UOffsetTFlags.packer_type, data, 0)))
        self.opcodes = [
            (max(c.scalar(0, N.Int8Flags), c.scalar(3, N.Int32Flags)), c.string(1))
            for c in root.tables(1)
        ]
        graphs = root.tables(2)
        if len(graphs) != 1:
            raise ConversionError("expected one subgraph, found %d" % len(graphs))
        self.graph = graphs[0]
        self.buffers = [b.bytes(0) for b in root.tables(4)]
        self.tensors = self.graph.tables(0)
        self.consts = {}  # tensor index -> numpy array in TFLite layout
        self.nodes, self.initializers = [], []
        self.names = {}

    def shape(self, k):
        return self.tensors[k].ints(0)

    def name(self, k):
        if k not in self.names:
            self.names[k] = "t%d" % k
        return self.names[k]

    def const(self, k):
        if k in self.consts:
            return self.consts[k]
        t = self.tensors[k]
        raw = self.buffers[t.scalar(2, N.Uint32Flags)] if t.scalar(2, N.Uint32Flags) else b""
        if not raw:
            return None
        dtype = TFLITE_DTYPES.get(t.scalar(1, N.Int8Flags))
        if dtype is None:
            raise ConversionError("tensor %d has an unsupported element type" % k)
        arr = np.frombuffer(raw, dtype=dtype).reshape(self.shape(k) or ())
        self.consts[k] = arr
        return arr

    def initializer(self, name, arr):
        self.initializers.append(numpy_helper.from_array(np.ascontiguousarray(arr), name))
        return name

    def node(self, op, inputs, outputs, **attrs):
        self.nodes.append(helper.make_node(op, inputs, outputs, name=outputs[0] + "_" + op, **attrs))

    def fused(self, act, out):
        """The name an operator writes to so that its fused activation can follow it."""
        if act == ACT_NONE:
            return out
        if act == ACT_RELU:
            return out + "_raw"
        raise ConversionError("unsupported fused activation %d" % act)

    def activation(self, act, out):
        if act == ACT_RELU:
            self.node("Relu", [out + "_raw"], [out])

    def operand(self, k):
        """An ONNX name for input tensor k; constants become NCHW initializers."""
        arr = self.const(k)
        if arr is None:
            return self.name(k)
        arr = arr.astype(np.float32)
        if arr.ndim == 4:
            arr = arr.transpose(0, 3, 1, 2)
        elif arr.ndim == 1:
            arr = arr.reshape(-1, 1, 1)
        return self.initializer(self.name(k), arr)

    def convert(self):
        for op in self.graph.tables(3):
            code, custom = self.opcodes[op.scalar(0, N.Uint32Flags)]
            ins, outs = op.ints(1), op.ints(2)
            opts = op.table(4)
            out = self.name(outs[0])
            if code == DEQUANTIZE:
                src = self.const(ins[0])
                if src is None:
                    raise ConversionError("DEQUANTIZE of a computed tensor")
                self.consts[outs[0]] = src.astype(np.float32)
            elif code in (CONV_2D, DEPTHWISE_CONV_2D):
                self.conv(code, ins, out, opts)
            elif code in (ADD, MUL):
                act = opts.scalar(0, N.Int8Flags) if opts else ACT_NONE
                self.node("Add" if code == ADD else "Mul", [self.operand(ins[0]), self.operand(ins[1])], [self.fused(act, out)])
                self.activation(act, out)
            elif code == RELU:
                self.node("Relu", [self.name(ins[0])], [out])
            elif code == LOGISTIC:
                self.node("Sigmoid", [self.name(ins[0])], [out])
            elif code == HARD_SWISH:
                # x * relu6(x + 3) / 6, written with the opset-11 HardSigmoid.
                self.node("HardSigmoid", [self.name(ins[0])], [out + "_gate"], alpha=1.0 / 6.0, beta=0.5)
                self.node("Mul", [self.name(ins[0]), out + "_gate"], [out])
            elif code == MEAN:
                axes = [int(a) for a in self.const(ins[1]).reshape(-1)]
                keep = opts.scalar(0, N.BoolFlags) if opts else False
                if sorted(axes) != [1, 2] or not keep:
                    raise ConversionError("MEAN is only known over height and width with kept dims")
                self.node("GlobalAveragePool", [self.name(ins[0])], [out])
            elif code == AVERAGE_POOL_2D:
                self.average_pool(ins, out, opts)
            elif code == RESIZE_BILINEAR:
                self.resize(ins, outs, out, opts)
            elif code == CUSTOM and custom == TRANSPOSE_CONV_BIAS:
                self.transpose_conv(op, ins, outs, out)
            else:
                raise ConversionError("unsupported operator %s" % (custom or code))
        (inp,), (res,) = self.graph.ints(1), self.graph.ints(2)
        n, h, w, c = self.shape(inp)
        _, oh, ow, oc = self.shape(res)
        graph = helper.make_graph(
            self.nodes,
            "segmentation",
            [helper.make_tensor_value_info(self.name(inp), TensorProto.FLOAT, [n, c, h, w])],
            [helper.make_tensor_value_info(self.name(res), TensorProto.FLOAT, [n, oc, oh, ow])],
            self.initializers,
        )
        model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)], producer_name="ternbox")
        model.ir_version = 6
        onnx.checker.check_model(model)
        return model

    def conv(self, code, ins, out, opts):
        weights, bias = self.const(ins[1]), self.const(ins[2])
        if weights is None or bias is None:
            raise ConversionError("convolution with computed weights")
        _, ih, iw, ic = self.shape(ins[0])
        padding, sw, sh = opts.scalar(0, N.Int8Flags), opts.scalar(1, N.Int32Flags), opts.scalar(2, N.Int32Flags)
        if code == CONV_2D:
            act, dw, dh = opts.scalar(3, N.Int8Flags), opts.scalar(4, N.Int32Flags, 1), opts.scalar(5, N.Int32Flags, 1)
            w = weights.transpose(0, 3, 1, 2)  # OHWI -> OIHW
            group = 1
        else:
            act, dw, dh = opts.scalar(4, N.Int8Flags), opts.scalar(5, N.Int32Flags, 1), opts.scalar(6, N.Int32Flags, 1)
            w = weights.transpose(3, 0, 1, 2)  # 1HW(C*M) -> (C*M)1HW
            group = ic
        kh, kw = w.shape[2], w.shape[3]
        if padding == 0:  # SAME
            top, bottom = same_pads(ih, kh, sh, dh)
            left, right = same_pads(iw, kw, sw, dw)
        else:
            top = bottom = left = right = 0
        self.node(
            "Conv",
            [self.name(ins[0]), self.initializer(out + "_w", w.astype(np.float32)), self.initializer(out + "_b", bias.astype(np.float32))],
            [self.fused(act, out)],
            kernel_shape=[kh, kw],
            strides=[sh, sw],
            dilations=[dh, dw],
            pads=[top, left, bottom, right],
            group=group,
        )
        self.activation(act, out)

    def average_pool(self, ins, out, opts):
        _, ih, iw, _ = self.shape(ins[0])
        padding, sw, sh = opts.scalar(0, N.Int8Flags), opts.scalar(1, N.Int32Flags), opts.scalar(2, N.Int32Flags)
        fw, fh, act = opts.scalar(3, N.Int32Flags), opts.scalar(4, N.Int32Flags), opts.scalar(5, N.Int8Flags)
        if (fh, fw) == (ih, iw) and padding == 1:
            self.node("GlobalAveragePool", [self.name(ins[0])], [self.fused(act, out)])
        else:
            top, bottom = same_pads(ih, fh, sh) if padding == 0 else (0, 0)
            left, right = same_pads(iw, fw, sw) if padding == 0 else (0, 0)
            # TFLite averages over the taps inside the picture only.
            self.node(
                "AveragePool",
                [self.name(ins[0])],
                [self.fused(act, out)],
                kernel_shape=[fh, fw],
                strides=[sh, sw],
                pads=[top, left, bottom, right],
                count_include_pad=0,
            )
        self.activation(act, out)

    def resize(self, ins, outs, out, opts):
        _, ih, iw, _ = self.shape(ins[0])
        _, oh, ow, _ = self.shape(outs[0])
        align = opts.scalar(2, N.BoolFlags) if opts else False
        half = opts.scalar(3, N.BoolFlags) if opts else False
        mode = "align_corners" if align else ("half_pixel" if half else "asymmetric")
        roi = self.initializer(out + "_roi", np.zeros(0, np.float32))
        scales = self.initializer(out + "_scales", np.array([1, 1, oh / ih, ow / iw], np.float32))
        self.node("Resize", [self.name(ins[0]), roi, scales], [out], mode="linear", coordinate_transformation_mode=mode)

    def transpose_conv(self, op, ins, outs, out):
        weights, bias = self.const(ins[1]), self.const(ins[2])
        if weights is None or bias is None:
            raise ConversionError("transposed convolution with computed weights")
        options = op.bytes(5)
        if len(options) < 12:
            raise ConversionError("transposed convolution without its parameters")
        _padding, sw, sh = struct.unpack("<iii", options[:12])
        _, ih, iw, _ = self.shape(ins[0])
        _, oh, ow, _ = self.shape(outs[0])
        w = weights.transpose(3, 0, 1, 2)  # OHWI -> IOHW
        kh, kw = w.shape[2], w.shape[3]
        pad_h = (ih - 1) * sh + kh - oh
        pad_w = (iw - 1) * sw + kw - ow
        if pad_h < 0 or pad_w < 0:
            raise ConversionError("transposed convolution grows past its kernel")
        self.node(
            "ConvTranspose",
            [self.name(ins[0]), self.initializer(out + "_w", w.astype(np.float32)), self.initializer(out + "_b", bias.astype(np.float32))],
            [out],
            kernel_shape=[kh, kw],
            strides=[sh, sw],
            pads=[pad_h // 2, pad_w // 2, pad_h - pad_h // 2, pad_w - pad_w // 2],
        )


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], "rb") as f:
        data = f.read()
    try:
        model = Converter(data).convert()
    except ConversionError as e:
        sys.stderr.write("%s: %s\n" % (argv[1], e))
        return 1
    onnx.save(model, argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
