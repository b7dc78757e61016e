<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>BackgroundView</name>
    <message>
        <source>背景：</source>
        <translation>Background:</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>背景保持原样</source>
        <translation>Leave the background as it is</translation>
    </message>
    <message>
        <source>虚化</source>
        <translation>Blur</translation>
    </message>
    <message>
        <source>虚化人物身后的背景</source>
        <translation>Blur the background behind the person</translation>
    </message>
    <message>
        <source>替换</source>
        <translation>Replace</translation>
    </message>
    <message>
        <source>用所选图片替换人物身后的背景</source>
        <translation>Replace the background behind the person with the chosen picture</translation>
    </message>
    <message>
        <source>虚化程度：</source>
        <translation>Blur strength:</translation>
    </message>
    <message>
        <source>虚化程度</source>
        <translation>Blur strength</translation>
    </message>
    <message>
        <source>虚化程度：数值越大，背景越模糊</source>
        <translation>Blur strength: the higher, the blurrier the background</translation>
    </message>
    <message>
        <source>未选择图片</source>
        <translation>No picture chosen</translation>
    </message>
    <message>
        <source>背景图片预览</source>
        <translation>Background picture preview</translation>
    </message>
    <message>
        <source>选择图片…</source>
        <translation>Choose picture…</translation>
    </message>
    <message>
        <source>选择用于替换背景的图片</source>
        <translation>Choose the picture that replaces the background</translation>
    </message>
    <message>
        <source>正在载入人像分割模型…</source>
        <translation>Loading the person segmentation model…</translation>
    </message>
    <message>
        <source>人像分割模型无法使用，背景虚化和替换已关闭：%1</source>
        <translation>The person segmentation model cannot be used; background blur and replacement are off: %1</translation>
    </message>
    <message>
        <source>无法读取图片“%1”，不能用它替换背景；背景虚化仍可使用。</source>
        <translation>Cannot read the picture “%1”, so it cannot replace the background; background blur still works.</translation>
    </message>
    <message>
        <source>选择背景图片</source>
        <translation>Choose background picture</translation>
    </message>
    <message>
        <source>图片 (*.png *.jpg *.jpeg *.bmp *.tif *.tiff *.webp)</source>
        <translation>Pictures (*.png *.jpg *.jpeg *.bmp *.tif *.tiff *.webp)</translation>
    </message>
</context>
<context>
    <name>CameraCatalogue</name>
    <message>
        <source>打开摄像头失败：没有找到摄像头。
请连接摄像头，等它出现在“摄像头”页的列表中后再试。</source>
        <translation>Could not open the camera: no camera was found.
Connect a camera, wait until it appears in the list on the Camera page, and try again.</translation>
    </message>
    <message>
        <source>打开摄像头失败：所选的摄像头已不存在。
请在“摄像头”页重新选择摄像头。</source>
        <translation>Could not open the camera: the chosen camera is gone.
Choose a camera again on the Camera page.</translation>
    </message>
    <message>
        <source>打开摄像头失败：“%1”正被其他程序使用，或不接受所选的画面大小。
请关闭其他正在使用摄像头的程序，或在“摄像头”页换一种画面大小后再试。</source>
        <translation>Could not open the camera: “%1” is in use by another program or refuses the chosen picture size.
Close other programs using the camera, or choose another picture size on the Camera page, and try again.</translation>
    </message>
    <message>
        <source>打开摄像头失败：“%1”正被其他程序使用。
请关闭正在使用这个摄像头的程序（如视频通话或录像软件）后再试，或在“摄像头”页选择另一个摄像头。</source>
        <translation>Could not open the camera: “%1” is in use by another program.
Close the program using this camera (such as a video call or recording program) and try again, or choose another camera on the “Camera” page.</translation>
    </message>
    <message>
        <source>打开摄像头失败：“%1”不接受所选的画面大小或格式。
请在“摄像头”页换一种采集分辨率后再试。</source>
        <translation>Could not open the camera: “%1” does not accept the chosen picture size or format.
Choose another capture resolution on the “Camera” page and try again.</translation>
    </message>
</context>
<context>
    <name>CameraControlView</name>
    <message>
        <source>选择摄像头1：</source>
        <translation>Camera 1:</translation>
    </message>
    <message>
        <source>第二摄像头（画中画）</source>
        <translation>Second camera (picture-in-picture)</translation>
    </message>
    <message>
        <source>主摄像头</source>
        <translation>Main camera</translation>
    </message>
    <message>
        <source>选择摄像头%1：</source>
        <translation>Camera %1:</translation>
    </message>
    <message>
        <source>选择摄像头%1</source>
        <translation>Choose camera %1</translation>
    </message>
    <message>
        <source>选择%1</source>
        <translation>Choose the %1</translation>
    </message>
    <message>
        <source>采集分辨率：</source>
        <translation>Resolution:</translation>
    </message>
    <message>
        <source>摄像头%1采集分辨率</source>
        <translation>Camera %1 resolution</translation>
    </message>
    <message>
        <source>选择%1的采集分辨率</source>
        <translation>Choose the capture resolution of the %1</translation>
    </message>
    <message>
        <source>摄像头画质：</source>
        <translation>Picture quality:</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>摄像头%1画质设置</source>
        <translation>Camera %1 picture settings</translation>
    </message>
    <message>
        <source>设置%1的亮度、对比度等画质参数</source>
        <translation>Set the brightness, contrast and other picture settings of the %1</translation>
    </message>
    <message>
        <source>瘦脸塑身：</source>
        <translation>Face slimming:</translation>
    </message>
    <message>
        <source>开启</source>
        <translation>On</translation>
    </message>
    <message>
        <source>开启瘦脸塑身</source>
        <translation>Face slimming on</translation>
    </message>
    <message>
        <source>开启或关闭摄像头画面的瘦脸塑身</source>
        <translation>Turn face slimming of the camera picture on or off</translation>
    </message>
    <message>
        <source>减弱瘦脸</source>
        <translation>Less face slimming</translation>
    </message>
    <message>
        <source>瘦脸强度减一</source>
        <translation>Lower the slimming strength by one</translation>
    </message>
    <message>
        <source>瘦脸强度</source>
        <translation>Slimming strength</translation>
    </message>
    <message>
        <source>瘦脸塑身的强度，0到100</source>
        <translation>Strength of face slimming, 0 to 100</translation>
    </message>
    <message>
        <source>增强瘦脸</source>
        <translation>More face slimming</translation>
    </message>
    <message>
        <source>瘦脸强度加一</source>
        <translation>Raise the slimming strength by one</translation>
    </message>
    <message>
        <source>输出摄像头：</source>
        <translation>Output camera:</translation>
    </message>
    <message>
        <source>供其他程序使用</source>
        <translation>Offer to other programs</translation>
    </message>
    <message>
        <source>供其他程序使用摄像头</source>
        <translation>Offer the camera to other programs</translation>
    </message>
    <message>
        <source>开启后，浏览器和会议程序可以选择名为“TernBox”的摄像头</source>
        <translation>When on, browsers and meeting programs can choose the camera named “TernBox”</translation>
    </message>
    <message>
        <source>未检测到设备</source>
        <translation>No device found</translation>
    </message>
    <message>
        <source>摄像头2</source>
        <translation>Camera 2</translation>
    </message>
    <message>
        <source>摄像头1</source>
        <translation>Camera 1</translation>
    </message>
    <message>
        <source>摄像头“%1”已断开，已将其关闭。</source>
        <translation>The camera “%1” was disconnected and has been closed.</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
</context>
<context>
    <name>CameraPublishNotice</name>
    <message>
        <source>虚拟摄像头无法发布画面：</source>
        <translation>The virtual camera cannot publish its picture: </translation>
    </message>
    <message>
        <source>共享内存“%1”属于其他用户（uid %2），已拒绝使用。</source>
        <translation>The shared memory “%1” belongs to another user (uid %2) and was refused.</translation>
    </message>
    <message>
        <source>共享内存“%1”对其他用户开放（权限 %2），已拒绝使用。</source>
        <translation>The shared memory “%1” is open to other users (mode %2) and was refused.</translation>
    </message>
    <message>
        <source>共享内存“%1”正被另一个运行中的程序占用。</source>
        <translation>The shared memory “%1” is held by another running program.</translation>
    </message>
    <message>
        <source>共享内存“%1”无法使用（%2）。</source>
        <translation>The shared memory “%1” cannot be used (%2).</translation>
    </message>
</context>
<context>
    <name>CaptionView</name>
    <message>
        <source>显示字幕</source>
        <translation>Show caption</translation>
    </message>
    <message>
        <source>在画面上显示字幕</source>
        <translation>Show the caption on the picture</translation>
    </message>
    <message>
        <source>在此输入字幕文字</source>
        <translation>Type the caption here</translation>
    </message>
    <message>
        <source>字幕文字</source>
        <translation>Caption text</translation>
    </message>
    <message>
        <source>字幕文字：输入后即显示在画面上</source>
        <translation>Caption text: shown on the picture as you type</translation>
    </message>
    <message>
        <source>字体</source>
        <translation>Font</translation>
    </message>
    <message>
        <source>字幕的字体</source>
        <translation>The caption’s font</translation>
    </message>
    <message>
        <source> 磅</source>
        <translation> pt</translation>
    </message>
    <message>
        <source>字号</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>字幕的字号（磅）：输入数字，或用方向键、滚轮调节</source>
        <translation>Caption size in points: type a number, or use the arrow keys or the wheel</translation>
    </message>
    <message>
        <source>选择文字颜色</source>
        <translation>Choose text colour</translation>
    </message>
    <message>
        <source>文字颜色</source>
        <translation>Text colour</translation>
    </message>
    <message>
        <source>文字颜色：单击选择</source>
        <translation>Text colour: click to choose</translation>
    </message>
    <message>
        <source>选择背景颜色</source>
        <translation>Choose background colour</translation>
    </message>
    <message>
        <source>背景颜色</source>
        <translation>Background colour</translation>
    </message>
    <message>
        <source>字幕背景条的颜色：单击选择</source>
        <translation>Colour of the caption’s band: click to choose</translation>
    </message>
    <message>
        <source>背景透明度</source>
        <translation>Background transparency</translation>
    </message>
    <message>
        <source>字幕背景条的透明度：最右为完全透明，不画背景条</source>
        <translation>Transparency of the caption’s band: fully right is fully transparent, no band</translation>
    </message>
    <message>
        <source>从右向左滚动</source>
        <translation>Right to left</translation>
    </message>
    <message>
        <source>从左向右滚动</source>
        <translation>Left to right</translation>
    </message>
    <message>
        <source>静止</source>
        <translation>Still</translation>
    </message>
    <message>
        <source>滚动方向</source>
        <translation>Scrolling</translation>
    </message>
    <message>
        <source>字幕的滚动方向</source>
        <translation>The direction the caption scrolls in</translation>
    </message>
    <message>
        <source>文字：</source>
        <translation>Text:</translation>
    </message>
    <message>
        <source>字体：</source>
        <translation>Font:</translation>
    </message>
    <message>
        <source>字号：</source>
        <translation>Size:</translation>
    </message>
    <message>
        <source>文字颜色：</source>
        <translation>Text colour:</translation>
    </message>
    <message>
        <source>背景颜色：</source>
        <translation>Band colour:</translation>
    </message>
    <message>
        <source>背景透明度：</source>
        <translation>Transparency:</translation>
    </message>
    <message>
        <source>滚动方向：</source>
        <translation>Scrolling:</translation>
    </message>
    <message>
        <source>字幕效果请看左侧预览画面。</source>
        <translation>See the caption in the preview on the left.</translation>
    </message>
</context>
<context>
    <name>ControlView</name>
    <message>
        <source>%1（Ctrl+%2）</source>
        <translation>%1 (Ctrl+%2)</translation>
    </message>
    <message>
        <source>摄像头</source>
        <translation>Camera</translation>
    </message>
    <message>
        <source>特效</source>
        <translation>Effects</translation>
    </message>
    <message>
        <source>视频</source>
        <translation>Videos</translation>
    </message>
    <message>
        <source>图片</source>
        <translation>Pictures</translation>
    </message>
    <message>
        <source>录制</source>
        <translation>Record</translation>
    </message>
</context>
<context>
    <name>CustomDialog</name>
    <message>
        <source>最小化</source>
        <translation>Minimise</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>DevicePropertyDialog</name>
    <message>
        <source>该设备没有可调节的参数</source>
        <translation>This device has no adjustable settings</translation>
    </message>
    <message>
        <source>默认值</source>
        <translation>Defaults</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>亮度</source>
        <translation>Brightness</translation>
    </message>
    <message>
        <source>对比度</source>
        <translation>Contrast</translation>
    </message>
    <message>
        <source>饱和度</source>
        <translation>Saturation</translation>
    </message>
    <message>
        <source>色调</source>
        <translation>Hue</translation>
    </message>
    <message>
        <source>伽马</source>
        <translation>Gamma</translation>
    </message>
    <message>
        <source>清晰度</source>
        <translation>Sharpness</translation>
    </message>
    <message>
        <source>增益</source>
        <translation>Gain</translation>
    </message>
    <message>
        <source>自动白平衡</source>
        <translation>Automatic white balance</translation>
    </message>
    <message>
        <source>白平衡色温</source>
        <translation>White balance temperature</translation>
    </message>
    <message>
        <source>白平衡</source>
        <translation>White balance</translation>
    </message>
    <message>
        <source>背光补偿</source>
        <translation>Backlight compensation</translation>
    </message>
    <message>
        <source>电源频率（防闪烁）</source>
        <translation>Power line frequency (anti-flicker)</translation>
    </message>
    <message>
        <source>自动曝光</source>
        <translation>Automatic exposure</translation>
    </message>
    <message>
        <source>曝光时间</source>
        <translation>Exposure time</translation>
    </message>
    <message>
        <source>曝光</source>
        <translation>Exposure</translation>
    </message>
    <message>
        <source>自动对焦</source>
        <translation>Automatic focus</translation>
    </message>
    <message>
        <source>对焦</source>
        <translation>Focus</translation>
    </message>
    <message>
        <source>缩放</source>
        <translation>Zoom</translation>
    </message>
    <message>
        <source>水平转动</source>
        <translation>Pan</translation>
    </message>
    <message>
        <source>垂直转动</source>
        <translation>Tilt</translation>
    </message>
</context>
<context>
    <name>EffectControlView</name>
    <message>
        <source>美颜</source>
        <translation>Beauty</translation>
    </message>
    <message>
        <source>美颜：选择皮肤效果</source>
        <translation>Beauty: choose a skin look</translation>
    </message>
    <message>
        <source>挂件</source>
        <translation>Pendants</translation>
    </message>
    <message>
        <source>挂件：选择画面挂件</source>
        <translation>Pendants: choose a pendant for the picture</translation>
    </message>
    <message>
        <source>字幕</source>
        <translation>Caption</translation>
    </message>
    <message>
        <source>字幕：编辑滚动字幕</source>
        <translation>Caption: edit the scrolling caption</translation>
    </message>
    <message>
        <source>背景</source>
        <translation>Background</translation>
    </message>
    <message>
        <source>背景：虚化或替换人物身后的背景</source>
        <translation>Background: blur or replace the background behind the person</translation>
    </message>
    <message>
        <source>当前页</source>
        <translation>current page</translation>
    </message>
</context>
<context>
    <name>FolderOpener</name>
    <message>
        <source>打开位置</source>
        <translation>Open Location</translation>
    </message>
    <message>
        <source>没有文件管理器响应，无法打开所在的文件夹。
文件位于：
%1</source>
        <translation>No file manager answered, so the folder could not be opened.
The file is at:
%1</translation>
    </message>
</context>
<context>
    <name>FullVideoView</name>
    <message>
        <source>打开摄像头</source>
        <translation>Open camera</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>打开主摄像头，在预览中显示它的画面</source>
        <translation>Open the main camera and show its picture in the preview</translation>
    </message>
</context>
<context>
    <name>LiveSectionView</name>
    <message>
        <source>直播</source>
        <translation>Live</translation>
    </message>
    <message>
        <source>rtmp://服务器地址/应用名</source>
        <translation>rtmp://server/application</translation>
    </message>
    <message>
        <source>直播服务器地址</source>
        <translation>Live server address</translation>
    </message>
    <message>
        <source>直播平台给出的推流地址（rtmp:// 或 rtmps://）</source>
        <translation>The stream address your platform gives (rtmp:// or rtmps://)</translation>
    </message>
    <message>
        <source>推流码</source>
        <translation>Stream key</translation>
    </message>
    <message>
        <source>直播平台给出的推流码，接在地址之后</source>
        <translation>The stream key your platform gives, added after the address</translation>
    </message>
    <message>
        <source>显示</source>
        <translation>Show</translation>
    </message>
    <message>
        <source>显示推流码</source>
        <translation>Show stream key</translation>
    </message>
    <message>
        <source>显示或隐藏推流码</source>
        <translation>Show or hide the stream key</translation>
    </message>
    <message>
        <source>开始直播</source>
        <translation>Go live</translation>
    </message>
    <message>
        <source>把主画面和麦克风的声音推送到直播服务器</source>
        <translation>Send the main picture and the microphone to the live server</translation>
    </message>
    <message>
        <source>停止直播</source>
        <translation>Stop live</translation>
    </message>
    <message>
        <source>结束直播；录制不受影响</source>
        <translation>End the live stream; recording goes on</translation>
    </message>
    <message>
        <source>直播状态</source>
        <translation>Live status</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>直播已停止：无法开始编码（麦克风或编码器不可用）</source>
        <translation>Live stopped: encoding cannot start (microphone or encoder unavailable)</translation>
    </message>
    <message>
        <source>地址须以 rtmp:// 或 rtmps:// 开头，并带应用名</source>
        <translation>The address must start with rtmp:// or rtmps:// and name an application</translation>
    </message>
    <message>
        <source>找不到服务器</source>
        <translation>Server not found</translation>
    </message>
    <message>
        <source>服务器拒绝连接</source>
        <translation>The server refused the connection</translation>
    </message>
    <message>
        <source>服务器没有响应</source>
        <translation>The server does not answer</translation>
    </message>
    <message>
        <source>服务器断开了连接</source>
        <translation>The server closed the connection</translation>
    </message>
    <message>
        <source>服务器不接受推流，请检查推流码</source>
        <translation>The server refuses the stream; check the stream key</translation>
    </message>
    <message>
        <source>服务器证书不可信，或不接受推流码</source>
        <translation>The server’s certificate is not trusted, or it refuses the stream key</translation>
    </message>
    <message>
        <source>网络错误：%1</source>
        <translation>Network error: %1</translation>
    </message>
    <message>
        <source>正在连接服务器…</source>
        <translation>Connecting to the server…</translation>
    </message>
    <message>
        <source>直播中 %1 · %2 kb/s · 丢帧 %3</source>
        <translation>Live %1 · %2 kb/s · %3 frames dropped</translation>
    </message>
    <message>
        <source>正在重新连接（%1）…</source>
        <translation>Reconnecting (%1)…</translation>
    </message>
    <message>
        <source>正在重新连接（%1），%2 秒后重试</source>
        <translation>Reconnecting (%1), next try in %2 s</translation>
    </message>
    <message>
        <source>未直播</source>
        <translation>Not live</translation>
    </message>
    <message>
        <source>直播已停止：%1</source>
        <translation>Live stopped: %1</translation>
    </message>
</context>
<context>
    <name>PicControlView</name>
    <message>
        <source>选择图片</source>
        <translation>Choose Pictures</translation>
    </message>
    <message>
        <source>添加图片</source>
        <translation>Add pictures</translation>
    </message>
    <message>
        <source>添加图片到列表（也可以把图片从文件管理器拖到列表里）</source>
        <translation>Add pictures to the list (or drag them from the file manager onto the list)</translation>
    </message>
    <message>
        <source>清空图片列表并停止放映</source>
        <translation>Empty the picture list and stop the slideshow</translation>
    </message>
    <message>
        <source>从列表中删除选中的图片（Delete 键）</source>
        <translation>Remove the selected picture from the list (Delete key)</translation>
    </message>
    <message>
        <source>放映图片，从选中的图片开始（回车或双击也可放映）</source>
        <translation>Show the pictures from the selected one (Enter or a double click also does)</translation>
    </message>
    <message>
        <source>图片列表</source>
        <translation>Picture list</translation>
    </message>
    <message>
        <source>图片列表：方向键选择，回车放映，Delete 删除，可拖入图片文件</source>
        <translation>Picture list: arrow keys select, Enter shows, Delete removes; drop picture files here</translation>
    </message>
    <message>
        <source>画面适应</source>
        <translation>Fit</translation>
    </message>
    <message>
        <source>自适应</source>
        <translation>Keep ratio</translation>
    </message>
    <message>
        <source>拉伸</source>
        <translation>Stretch</translation>
    </message>
    <message>
        <source>自适应：保持图片比例；拉伸：铺满整个画面</source>
        <translation>Keep ratio: keep the picture’s proportions; Stretch: fill the whole picture</translation>
    </message>
</context>
<context>
    <name>PicGraphicView</name>
    <message>
        <source>图片文件 (*.JPG *.PNG *.Jpeg *.BMP)</source>
        <translation>Picture files (*.JPG *.PNG *.Jpeg *.BMP)</translation>
    </message>
</context>
<context>
    <name>PicItem</name>
    <message>
        <source>无法读取这张图片</source>
        <translation>This picture cannot be read</translation>
    </message>
</context>
<context>
    <name>PlayListPage</name>
    <message>
        <source>清空列表</source>
        <translation>Empty list</translation>
    </message>
    <message>
        <source>删除选中</source>
        <translation>Remove selected</translation>
    </message>
    <message>
        <source>播放</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>播放顺序</source>
        <translation>Order</translation>
    </message>
    <message>
        <source>随机播放</source>
        <translation>Shuffle</translation>
    </message>
    <message>
        <source>列表循环</source>
        <translation>Repeat list</translation>
    </message>
    <message>
        <source>随机播放，或按列表顺序循环播放</source>
        <translation>Play in random order, or repeat the list in order</translation>
    </message>
    <message>
        <source>%1：</source>
        <translation>%1:</translation>
    </message>
</context>
<context>
    <name>PlayerBarView</name>
    <message>
        <source>静音</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>取消静音</source>
        <translation>Unmute</translation>
    </message>
    <message>
        <source>关闭视频文件的声音</source>
        <translation>Silence the video file’s sound</translation>
    </message>
    <message>
        <source>打开视频文件的声音</source>
        <translation>Turn the video file’s sound back on</translation>
    </message>
    <message>
        <source>打开摄像头1</source>
        <translation>Open camera 1</translation>
    </message>
    <message>
        <source>关闭摄像头1</source>
        <translation>Close camera 1</translation>
    </message>
    <message>
        <source>打开主摄像头</source>
        <translation>Open the main camera</translation>
    </message>
    <message>
        <source>关闭主摄像头</source>
        <translation>Close the main camera</translation>
    </message>
    <message>
        <source>打开摄像头2</source>
        <translation>Open camera 2</translation>
    </message>
    <message>
        <source>关闭摄像头2</source>
        <translation>Close camera 2</translation>
    </message>
    <message>
        <source>打开第二摄像头，画面以画中画显示</source>
        <translation>Open the second camera, shown as picture-in-picture</translation>
    </message>
    <message>
        <source>关闭第二摄像头（画中画）</source>
        <translation>Close the second camera (picture-in-picture)</translation>
    </message>
    <message>
        <source>播放进度</source>
        <translation>Playback position</translation>
    </message>
    <message>
        <source>视频文件的播放进度，拖动可跳到别处</source>
        <translation>Position in the video file; drag to jump elsewhere</translation>
    </message>
    <message>
        <source>音量</source>
        <translation>Volume</translation>
    </message>
    <message>
        <source>视频文件的音量，0到100</source>
        <translation>Volume of the video file, 0 to 100</translation>
    </message>
    <message>
        <source>播放时间</source>
        <translation>Playing time</translation>
    </message>
    <message>
        <source>已播放时间/总时长</source>
        <translation>Time played / total length</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>上一个</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>播放列表中的上一个视频文件</source>
        <translation>The previous video file in the play list</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>继续播放</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>暂停视频文件，画面停在当前帧</source>
        <translation>Pause the video file; the picture stays on the current frame</translation>
    </message>
    <message>
        <source>从暂停处继续播放</source>
        <translation>Resume playing from where it was paused</translation>
    </message>
    <message>
        <source>下一个</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>播放列表中的下一个视频文件</source>
        <translation>The next video file in the play list</translation>
    </message>
</context>
<context>
    <name>PrettifyOptItem</name>
    <message>
        <source>移除“%1”</source>
        <translation>Remove “%1”</translation>
    </message>
</context>
<context>
    <name>PrettifyOptList</name>
    <message>
        <source>按 Delete 键移除</source>
        <translation>Press Delete to remove</translation>
    </message>
</context>
<context>
    <name>PrettifyPendantView</name>
    <message>
        <source>自然美白</source>
        <translation>Fair</translation>
    </message>
    <message>
        <source>深度美白</source>
        <translation>Deep fair</translation>
    </message>
    <message>
        <source>自然美肤</source>
        <translation>Smooth</translation>
    </message>
    <message>
        <source>唯美</source>
        <translation>Dreamy</translation>
    </message>
    <message>
        <source>清新</source>
        <translation>Fresh</translation>
    </message>
    <message>
        <source>亮度提升</source>
        <translation>Brighter</translation>
    </message>
    <message>
        <source>妖姬</source>
        <translation>Glamour</translation>
    </message>
    <message>
        <source>暧昧</source>
        <translation>Warm</translation>
    </message>
    <message>
        <source>魅惑</source>
        <translation>Allure</translation>
    </message>
    <message>
        <source>美颜效果</source>
        <translation>Skin looks</translation>
    </message>
    <message>
        <source>美颜效果：单击或按回车键选用</source>
        <translation>Skin looks: click or press Enter to use one</translation>
    </message>
    <message>
        <source>美颜效果“%1”：单击或按回车键选用</source>
        <translation>Skin look “%1”: click or press Enter to use it</translation>
    </message>
    <message>
        <source>已选择特效：</source>
        <translation>Chosen effects:</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>清空：取消所有已选择的特效</source>
        <translation>Clear: drop every chosen effect</translation>
    </message>
    <message>
        <source>已选择特效</source>
        <translation>Chosen effects</translation>
    </message>
    <message>
        <source>已选择特效：单击行尾的关闭按钮或按 Delete 键移除</source>
        <translation>Chosen effects: click the close button at a line’s end or press Delete to remove one</translation>
    </message>
    <message>
        <source>挂件</source>
        <translation>Pendants</translation>
    </message>
    <message>
        <source>挂件：单击或按回车键选用</source>
        <translation>Pendants: click or press Enter to use one</translation>
    </message>
    <message>
        <source>正在读取挂件…</source>
        <translation>Reading pendants…</translation>
    </message>
    <message>
        <source>挂件“%1”：单击或按回车键选用</source>
        <translation>Pendant “%1”: click or press Enter to use it</translation>
    </message>
    <message>
        <source>挂件文件夹中没有可用的挂件</source>
        <translation>The pendant folder holds no usable pendant</translation>
    </message>
</context>
<context>
    <name>RecordControlView</name>
    <message>
        <source>开始录制</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>开始录制主画面和麦克风的声音</source>
        <translation>Record the main picture and the microphone</translation>
    </message>
    <message>
        <source>停止录制</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>停止录制并预览</source>
        <translation>Stop recording and preview the take</translation>
    </message>
    <message>
        <source>打开位置</source>
        <translation>Open location</translation>
    </message>
    <message>
        <source>在文件管理器中显示选中的录制文件</source>
        <translation>Show the selected recording in the file manager</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>删除选中的录制文件</source>
        <translation>Delete the selected recording</translation>
    </message>
    <message>
        <source>● 录制中</source>
        <translation>● Recording</translation>
    </message>
    <message>
        <source>正在录制</source>
        <translation>Recording</translation>
    </message>
    <message>
        <source>这段录像没有声音：麦克风没有送来任何声音。请检查麦克风是否已连接、是否被静音，或在系统的声音设置中选择输入设备。</source>
        <translation>This take has no sound: the microphone sent nothing. Check that a microphone is connected and not muted, or choose the input device in the system’s sound settings.</translation>
    </message>
    <message>
        <source>录像没有声音</source>
        <translation>Take without sound</translation>
    </message>
    <message>
        <source>录制时长</source>
        <translation>Recording time</translation>
    </message>
    <message>
        <source>已录制的时长（分:秒）</source>
        <translation>Time recorded (minutes:seconds)</translation>
    </message>
    <message>
        <source>处理</source>
        <translation>Review</translation>
    </message>
    <message>
        <source>处理未保存的录像</source>
        <translation>Review unsaved takes</translation>
    </message>
    <message>
        <source>打开最早一段未保存的录像，保存或删除它</source>
        <translation>Open the oldest unsaved take to save or delete it</translation>
    </message>
    <message>
        <source>我的录制</source>
        <translation>My recordings</translation>
    </message>
    <message numerus="yes">
        <source>有 %n 段录像尚未保存</source>
        <translation>
            <numerusform>%n take not saved yet</numerusform>
            <numerusform>%n takes not saved yet</numerusform>
        </translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>录制初始化失败</source>
        <translation>Recording could not start</translation>
    </message>
    <message>
        <source>出错</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>录制文件所在的文件夹已被删除，录制文件无法放回。</source>
        <translation>The recordings folder was deleted; the recording cannot be put back.</translation>
    </message>
    <message>
        <source>重命名录制文件失败</source>
        <translation>Renaming the recording failed</translation>
    </message>
    <message>
        <source>
录制文件仍保留在：
%1
可以用“另存为”换一个文件夹保存。</source>
        <translation>
The recording is still at:
%1
Use “Save as” to save it in another folder.</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>录制文件所在的文件夹已被删除：
%1
录制继续进行，停止录制后录制文件会放回原处。</source>
        <translation>The recordings folder was deleted:
%1
Recording goes on; the recording is put back when you stop.</translation>
    </message>
    <message>
        <source>录制文件无法继续写入（磁盘可能已满），录制已停止。
已录下的内容会保留，可以在预览窗口中保存。</source>
        <translation>The recording cannot be written any more (the disk may be full), so recording stopped.
What was recorded is kept and can be saved in the preview window.</translation>
    </message>
    <message>
        <source>视频另存失败，录制文件仍保留在：
%1</source>
        <translation>Saving the video elsewhere failed; the recording is still at:
%1</translation>
    </message>
    <message>
        <source>确定删除本地文件？</source>
        <translation>Delete the file from disk?</translation>
    </message>
    <message>
        <source>录像所在的文件夹已不存在或无法写入，请选择保存录像的文件夹</source>
        <translation>The recording's folder no longer exists or cannot be written to; choose a folder to save the recording in</translation>
    </message>
    <message>
        <source>无法保存到：
%1
</source>
        <translation>Could not save to:
%1
</translation>
    </message>
    <message>
        <source>录像没有保存，仍保留在：
%1
可以稍后在本页再次保存。</source>
        <translation>The recording was not saved; it is still kept at:
%1
You can save it again later on this page.</translation>
    </message>
</context>
<context>
    <name>RecordGraphicView</name>
    <message>
        <source>录制文件列表</source>
        <translation>Recordings</translation>
    </message>
    <message>
        <source>录制的视频：双击或按回车预览，按 Delete 删除</source>
        <translation>Recorded videos: double-click or press Enter to preview, Delete to delete</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>录制文件已不存在：
%1</source>
        <translation>The recording no longer exists:
%1</translation>
    </message>
    <message>
        <source>文件已丢失</source>
        <translation>File missing</translation>
    </message>
    <message>
        <source>%1
文件已丢失，可以从列表中删除</source>
        <translation>%1
The file is missing; you can delete it from the list</translation>
    </message>
    <message>
        <source>%1
时长 %2</source>
        <translation>%1
Length %2</translation>
    </message>
</context>
<context>
    <name>TernBox</name>
    <message>
        <source>TernBox</source>
        <translation>TernBox</translation>
    </message>
    <message>
        <source>显示主窗体</source>
        <translation>Show main window</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>TernBox 仍在托盘中运行，虚拟摄像头和录制不会中断。
点击托盘图标可重新打开窗口；在托盘菜单中选择“退出”可结束程序。</source>
        <translation>TernBox keeps running in the tray; the virtual camera and recording go on.
Click the tray icon to open the window again; choose “Quit” in the tray menu to end the program.</translation>
    </message>
    <message>
        <source> - 正在录制和直播</source>
        <translation> - recording and live</translation>
    </message>
    <message>
        <source> - 正在直播</source>
        <translation> - live</translation>
    </message>
    <message>
        <source> - 正在录制</source>
        <translation> - recording</translation>
    </message>
    <message>
        <source>语言</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>跟随系统</source>
        <translation>System language</translation>
    </message>
</context>
<context>
    <name>VideoControlView</name>
    <message>
        <source>选择视频</source>
        <translation>Choose Videos</translation>
    </message>
    <message>
        <source>添加视频</source>
        <translation>Add videos</translation>
    </message>
    <message>
        <source>添加视频文件到列表（也可以把文件从文件管理器拖到列表里）</source>
        <translation>Add video files to the list (or drag them from the file manager onto the list)</translation>
    </message>
    <message>
        <source>清空播放列表并停止播放</source>
        <translation>Empty the play list and stop playing</translation>
    </message>
    <message>
        <source>从列表中删除选中的视频（Delete 键）</source>
        <translation>Remove the selected video from the list (Delete key)</translation>
    </message>
    <message>
        <source>从选中的视频开始播放（回车或双击也可播放）</source>
        <translation>Play from the selected video (Enter or a double click also does)</translation>
    </message>
    <message>
        <source>视频列表</source>
        <translation>Video list</translation>
    </message>
    <message>
        <source>视频列表：方向键选择，回车播放，Delete 删除，可拖入视频文件</source>
        <translation>Video list: arrow keys select, Enter plays, Delete removes; drop video files here</translation>
    </message>
    <message>
        <source>无法播放</source>
        <translation>Cannot play</translation>
    </message>
    <message numerus="yes">
        <source>播放列表中的 %n 个视频文件都无法播放，已停止播放。</source>
        <translation>
            <numerusform>The %n video file in the play list cannot be played; playback has stopped.</numerusform>
            <numerusform>All %n video files in the play list cannot be played; playback has stopped.</numerusform>
        </translation>
    </message>
    <message>
        <source>列表中标为“无法播放”的文件，鼠标停在上面可看到原因。请修复或换用其他视频文件后再播放。</source>
        <translation>Files marked “Cannot play” in the list show the reason when the mouse rests on them. Repair them or use other video files, then play again.</translation>
    </message>
</context>
<context>
    <name>VideoGraphicView</name>
    <message>
        <source>文件不存在（可能已被删除、移动或改名）</source>
        <translation>The file does not exist (it may have been deleted, moved or renamed)</translation>
    </message>
    <message>
        <source>不是普通文件</source>
        <translation>Not a regular file</translation>
    </message>
    <message>
        <source>没有读取权限</source>
        <translation>No permission to read it</translation>
    </message>
    <message>
        <source>不是可播放的媒体文件，格式不受支持，或没有画面</source>
        <translation>Not a playable media file: an unsupported format, or no picture</translation>
    </message>
    <message>
        <source>视频文件 (*.avi *.wmv *.rm *.rmvb *.vob *.mpeg *.m4v *.mp4 *.mpeg4 *.mpg4 *.3gp *.mov *.f4v *.flv *.mkv);;所有文件(*.*)</source>
        <translation>Video files (*.avi *.wmv *.rm *.rmvb *.vob *.mpeg *.m4v *.mp4 *.mpeg4 *.mpg4 *.3gp *.mov *.f4v *.flv *.mkv);;All files (*.*)</translation>
    </message>
</context>
<context>
    <name>VideoItem</name>
    <message>
        <source>无法播放</source>
        <translation>Cannot play</translation>
    </message>
    <message>
        <source>无法播放：%1</source>
        <translation>Cannot play: %1</translation>
    </message>
    <message>
        <source>正在播放</source>
        <translation>Playing</translation>
    </message>
    <message>
        <source>，</source>
        <translation>, </translation>
    </message>
    <message>
        <source>时长 %1</source>
        <translation>Length %1</translation>
    </message>
</context>
<context>
    <name>VideoPreviewDlg</name>
    <message>
        <source>保存视频</source>
        <translation>Save Video</translation>
    </message>
    <message>
        <source>预览视频</source>
        <translation>Preview Video</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>视频画面</source>
        <translation>Video picture</translation>
    </message>
    <message>
        <source>播放进度</source>
        <translation>Playback position</translation>
    </message>
    <message>
        <source>播放时间</source>
        <translation>Playing time</translation>
    </message>
    <message>
        <source>当前位置/总时长</source>
        <translation>Position / total length</translation>
    </message>
    <message>
        <source>音量</source>
        <translation>Volume</translation>
    </message>
    <message>
        <source>另存为</source>
        <translation>Save as</translation>
    </message>
    <message>
        <source>把视频保存到其他位置</source>
        <translation>Save the video somewhere else</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>保存视频到录制列表</source>
        <translation>Save the video to the recordings list</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>不保存，删除这段视频</source>
        <translation>Do not save; delete this video</translation>
    </message>
    <message>
        <source>添加到列表</source>
        <translation>Add to list</translation>
    </message>
    <message>
        <source>添加到视频播放列表</source>
        <translation>Add to the video play list</translation>
    </message>
    <message>
        <source>关闭预览</source>
        <translation>Close the preview</translation>
    </message>
    <message>
        <source>无法播放</source>
        <translation>Cannot play</translation>
    </message>
    <message>
        <source>视频另存为</source>
        <translation>Save Video As</translation>
    </message>
    <message>
        <source>视频文件 (*.flv)</source>
        <translation>Video files (*.flv)</translation>
    </message>
    <message>
        <source>%1 已存在。
要替换它吗？</source>
        <translation>%1 already exists.
Replace it?</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>播放</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>这段录像还没有保存。
保存到录制列表、删除，还是留到以后再决定？</source>
        <translation>This take is not saved yet.
Save it to the recordings list, delete it, or decide later?</translation>
    </message>
    <message>
        <source>留到以后的录像会在录制页上再次提供。</source>
        <translation>A take kept for later is offered again on the Record page.</translation>
    </message>
    <message>
        <source>以后再说</source>
        <translation>Later</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>TernBox 未响应</source>
        <translation>TernBox Not Responding</translation>
    </message>
    <message>
        <source>TernBox 已在运行，但没有响应。请稍后再试，或结束正在运行的 TernBox 后重新启动。</source>
        <translation>TernBox is already running but does not answer. Try again later, or end the running TernBox and start it again.</translation>
    </message>
</context>
</TS>
