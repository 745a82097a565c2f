<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="ja_JP">
<context>
    <name>Quibly</name>
    <message>
        <location filename="../src/app/reply/ReplyPipeline.cpp"/>
        <source>AI生成文章をコピーしました</source>
        <translation>AI生成文本已复制</translation>
    </message>
    <message>
        <location filename="../src/app/reply/ReplyPipeline.cpp"/>
        <source>APIキーが設定されていません</source>
        <translation>未设置API密钥</translation>
    </message>
    <message>
        <location filename="../src/app/reply/ReplyPipeline.cpp"/>
        <source>しばらくしてから再度お試しください</source>
        <translation>请稍后重试</translation>
    </message>
    <message>
        <location filename="../src/app/reply/ReplyPipeline.cpp"/>
        <source>インターネットに接続されていません</source>
        <translation>未连接到互联网</translation>
    </message>
    <message>
        <location filename="../src/app/reply/ReplyPipeline.cpp"/>
        <source>テキストを選択してください</source>
        <translation>请选择文本</translation>
    </message>
    <message>
        <location filename="../src/app/reply/ReplyPipeline.cpp"/>
        <source>接続を確認して再度お試しください</source>
        <translation>请检查连接后重试</translation>
    </message>
    <message>
        <location filename="../src/app/reply/ReplyPipeline.cpp"/>
        <source>複数回試行しましたが失敗しました</source>
        <translation>多次尝试后失败</translation>
    </message>
    <message>
        <location filename="../src/app/update/Appcast.cpp"/>
        <source>アップデートの配信元が安全な接続 (HTTPS) ではないため、確認しませんでした。</source>
        <translation>更新源不是安全的 (HTTPS) 地址，因此未检查。</translation>
    </message>
    <message>
        <location filename="../src/app/update/Appcast.cpp"/>
        <source>アップデートの配信元が設定されていません。</source>
        <translation>未配置更新源。</translation>
    </message>
    <message>
        <location filename="../src/app/update/Appcast.cpp"/>
        <source>アップデートサーバーが時間内に応答しませんでした。</source>
        <translation>更新服务器未及时响应。</translation>
    </message>
    <message>
        <location filename="../src/app/update/Appcast.cpp"/>
        <source>アップデート情報が大きすぎるため、読み込みを中止しました。</source>
        <translation>更新信息过大，已停止读取。</translation>
    </message>
    <message>
        <location filename="../src/app/update/Appcast.cpp"/>
        <source>アップデート情報の形式が正しくありません。</source>
        <translation>更新信息格式不正确。</translation>
    </message>
    <message>
        <location filename="../src/app/update/Appcast.cpp"/>
        <source>アップデート情報を取得できませんでした。</source>
        <translation>无法获取更新信息。</translation>
    </message>
    <message>
        <location filename="../src/app/update/Appcast.cpp"/>
        <source>ダウンロードページのアドレスが安全な接続 (HTTPS) ではありません。</source>
        <translation>下载页面不是安全的 (HTTPS) 地址。</translation>
    </message>
    <message>
        <location filename="../src/cloud/local/InvitationMail.cpp"/>
        <source>メンバー</source>
        <translation>成员</translation>
    </message>
    <message>
        <location filename="../src/cloud/local/InvitationMail.cpp"/>
        <source>管理者</source>
        <translation>管理员</translation>
    </message>
    <message>
        <location filename="../src/screens/auth/AuthView.cpp"/>
        <source>6文字以上</source>
        <translation>至少6个字符</translation>
    </message>
    <message>
        <location filename="../src/screens/auth/AuthView.cpp"/>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <location filename="../src/screens/auth/AuthView.cpp"/>
        <source>お知らせ</source>
        <translation>通知</translation>
    </message>
    <message>
        <location filename="../src/screens/auth/AuthView.cpp"/>
        <source>アカウントを作成</source>
        <translation>创建账户</translation>
    </message>
    <message>
        <location filename="../src/screens/auth/AuthView.cpp"/>
        <source>パスワードをお忘れですか？</source>
        <translation>忘记密码？</translation>
    </message>
    <message>
        <location filename="../src/screens/auth/AuthView.cpp"/>
        <source>ログインに戻る</source>
        <translation>返回登录</translation>
    </message>
    <message>
        <location filename="../src/screens/onboarding/OnboardingPages.cpp"/>
        <source>AIが返信文を自動生成</source>
        <translation>AI自动生成回复</translation>
    </message>
    <message>
        <location filename="../src/screens/onboarding/OnboardingPages.cpp"/>
        <source>Controlキーを素早く2回押すと
AI返信生成が起動します</source>
        <translation>快速按两次Control键
即可生成AI回复</translation>
    </message>
    <message>
        <location filename="../src/screens/onboarding/OnboardingPages.cpp"/>
        <source>Quiblyへようこそ！</source>
        <translation>欢迎使用Quibly！</translation>
    </message>
    <message>
        <location filename="../src/screens/onboarding/OnboardingPages.cpp"/>
        <source>Super / Alt / Shift にも変更可能</source>
        <translation>也可以改为 Super / Alt / Shift</translation>
    </message>
    <message>
        <location filename="../src/screens/onboarding/OnboardingPages.cpp"/>
        <source>さっそく使ってみましょう</source>
        <translation>马上试试吧</translation>
    </message>
    <message>
        <location filename="../src/screens/onboarding/OnboardingPages.cpp"/>
        <source>ショートカットキー</source>
        <translation>快捷键</translation>
    </message>
    <message>
        <location filename="../src/screens/onboarding/OnboardingPages.cpp"/>
        <source>メッセージを選択して
Controlキーを2回押してください</source>
        <translation>选择一条消息
然后按两次Control键</translation>
    </message>
    <message>
        <location filename="../src/screens/onboarding/OnboardingPages.cpp"/>
        <source>メール・Slack・LINE・Teamsなど
あらゆるメッセージに対応</source>
        <translation>支持邮件、Slack、LINE、Teams等
各种消息</translation>
    </message>
    <message>
        <location filename="../src/screens/onboarding/OnboardingPages.cpp"/>
        <source>使い方は3ステップ</source>
        <translation>只需3步</translation>
    </message>
    <message>
        <location filename="../src/screens/onboarding/OnboardingPages.cpp"/>
        <source>準備完了！</source>
        <translation>准备就绪！</translation>
    </message>
    <message>
        <location filename="../src/screens/onboarding/OnboardingPages.cpp"/>
        <source>約1分で完了</source>
        <translation>约1分钟完成</translation>
    </message>
    <message>
        <location filename="../src/screens/onboarding/OnboardingView.cpp"/>
        <source>スキップ</source>
        <translation>跳过</translation>
    </message>
    <message>
        <location filename="../src/screens/onboarding/OnboardingView.cpp"/>
        <source>始める</source>
        <translation>开始使用</translation>
    </message>
    <message>
        <location filename="../src/screens/onboarding/OnboardingView.cpp"/>
        <source>戻る</source>
        <translation>返回</translation>
    </message>
    <message>
        <location filename="../src/screens/onboarding/OnboardingView.cpp"/>
        <source>次へ</source>
        <translation>下一步</translation>
    </message>
    <message>
        <location filename="../src/screens/onboarding/OnboardingView.cpp"/>
        <source>閉じる</source>
        <translation>关闭</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionRequestRow.cpp"/>
        <source>許可する</source>
        <translation>授权</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionRequestView.cpp"/>
        <source>Quiblyを使用するには以下の権限が必要です</source>
        <translation>使用Quibly需要以下权限</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionRequestView.cpp"/>
        <source>Waylandセッションでは、Quiblyはキー入力を監視できません。Xorg（X11）セッションでログインしてください。</source>
        <translation>在 Wayland 会话中 Quibly 无法监听按键。请登录 Xorg (X11) 会话。</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionRequestView.cpp"/>
        <source>アクセシビリティ</source>
        <translation>辅助功能</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionRequestView.cpp"/>
        <source>アクセシビリティの設定を開きました。「支援技術」をオンにしてから「権限を確認」を押してください。</source>
        <translation>已打开辅助功能设置。请开启辅助技术，然后点击“检查权限”。</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionRequestView.cpp"/>
        <source>アクセシビリティを有効にしました。すでに起動しているアプリは、再起動すると選択したテキストを読み取れるようになります。</source>
        <translation>辅助功能已开启。请重新启动已在运行的应用，以便 Quibly 读取其中选中的文本。</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionRequestView.cpp"/>
        <source>デスクトップの設定で「アクセシビリティ」（支援技術）をオンにしてから、「権限を確認」を押してください。</source>
        <translation>请在桌面设置中开启“辅助功能”（辅助技术），然后点击“检查权限”。</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionRequestView.cpp"/>
        <source>完了</source>
        <translation>完成</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionRequestView.cpp"/>
        <source>後で設定する</source>
        <translation>稍后设置</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionRequestView.cpp"/>
        <source>権限の設定</source>
        <translation>权限设置</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionRequestView.cpp"/>
        <source>権限を確認</source>
        <translation>检查权限</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionRequestView.cpp"/>
        <source>通知</source>
        <translation>通知</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionsSettingsView.cpp"/>
        <source>すべての許可が有効になっている必要があります。許可が無効の場合、一部の機能が正しく動作しません。</source>
        <translation>所有权限都必须启用。如果权限被禁用，某些功能可能无法正常工作。</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionsSettingsView.cpp"/>
        <source>アクセシビリティの設定を開きました。「支援技術」をオンにしてから「ステータスを更新」を押してください。</source>
        <translation>已打开辅助功能设置。请开启辅助技术，然后点击“刷新状态”。</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionsSettingsView.cpp"/>
        <source>ステータスを更新</source>
        <translation>刷新状态</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionsSettingsView.cpp"/>
        <source>デスクトップの設定で「アクセシビリティ」（支援技術）をオンにしてから、「ステータスを更新」を押してください。</source>
        <translation>请在桌面设置中开启辅助功能（辅助技术），然后点击“刷新状态”。</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionsSettingsView.cpp"/>
        <source>必要な許可</source>
        <translation>所需权限</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionsSettingsView.cpp"/>
        <source>生成完了の通知を表示するために必要です</source>
        <translation>显示生成完成通知所需</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionsSettingsView.cpp"/>
        <source>選択テキストの取得とキー入力の送信に必要です</source>
        <translation>获取选中文本和发送按键所需</translation>
    </message>
    <message>
        <location filename="../src/screens/permissions/PermissionsTabRow.cpp"/>
        <source>許可済み</source>
        <translation>已授权</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/FeedbackSettingsView.cpp"/>
        <source>いただいたご意見はサービス改善の参考にさせていただきます</source>
        <translation>您的意见将用于改进服务</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/FeedbackSettingsView.cpp"/>
        <source>お問い合わせの種類</source>
        <translation>咨询类型</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/FeedbackSettingsView.cpp"/>
        <source>できるだけ具体的にお書きください</source>
        <translation>请尽量具体地描述</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/FeedbackSettingsView.cpp"/>
        <source>内容</source>
        <translation>内容</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/FeedbackSettingsView.cpp"/>
        <source>種類</source>
        <translation>类型</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/FeedbackSettingsView.cpp"/>
        <source>送信しました。ご意見ありがとうございます！</source>
        <translation>已发送。感谢您的意见！</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/FeedbackSettingsView.cpp"/>
        <source>送信する</source>
        <translation>发送</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/FeedbackSettingsView.cpp"/>
        <source>送信中...</source>
        <translation>发送中...</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/AccountSection.cpp"/>
        <source>アカウント</source>
        <translation>账户</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/AccountSection.cpp"/>
        <source>チュートリアルを再表示</source>
        <translation>重新显示教程</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/AccountSection.cpp"/>
        <source>プライバシーポリシー</source>
        <translation>隐私政策</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/AccountSection.cpp"/>
        <source>ヘルプ</source>
        <translation>帮助</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/AccountSection.cpp"/>
        <source>ログイン中</source>
        <translation>已登录</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/AccountSection.cpp"/>
        <source>使い方を再確認できます</source>
        <translation>重新查看使用方法</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/AccountSection.cpp"/>
        <source>法的情報</source>
        <translation>法律信息</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/PromptEditorSection.cpp"/>
        <source>AIへの追加指示を入力できます。例：「絵文字を使って」「簡潔に返信して」など</source>
        <translation>输入给AI的额外指示。例如：&quot;使用表情符号&quot;、&quot;简短回复&quot;等</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/PromptEditorSection.cpp"/>
        <source>カスタムプロンプト</source>
        <translation>自定义提示</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/ReplySettingsNames.cpp"/>
        <source>あなたの名前</source>
        <translation>您的名字</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/ReplySettingsNames.cpp"/>
        <source>チャット相手とあなたを区別するために使用します。AIが「〇〇さん」のように呼びかける際に参照されます。</source>
        <translation>用于区分您和聊天对象。AI称呼您时会参考此名字。</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/ReplySettingsNames.cpp"/>
        <source>名前を入力</source>
        <translation>输入名字</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/ReplySettingsNames.cpp"/>
        <source>追加</source>
        <translation>添加</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/ReplySettingsPickers.cpp"/>
        <source>トーン</source>
        <translation>语气</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/ReplySettingsPickers.cpp"/>
        <source>表示言語</source>
        <translation>显示语言</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/ReplySettingsPickers.cpp"/>
        <source>言語</source>
        <translation>语言</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/ReplySettingsPickers.cpp"/>
        <source>返信のトーン</source>
        <translation>回复语气</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/SoundSettingsSection.cpp"/>
        <source>サウンド</source>
        <translation>声音</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/SoundSettingsSection.cpp"/>
        <source>サウンドの種類</source>
        <translation>声音类型</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/SoundSettingsSection.cpp"/>
        <source>サウンドをプレビュー再生</source>
        <translation>试听声音</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/SoundSettingsSection.cpp"/>
        <source>バックグラウンドで作業中でも完了に気づけます</source>
        <translation>在后台工作时也能知道已完成</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/SoundSettingsSection.cpp"/>
        <source>生成完了時にサウンドを鳴らす</source>
        <translation>生成完成时播放声音</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/ToneHelpButton.cpp"/>
        <source>トーンの説明</source>
        <translation>语气说明</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/UpdateSettingsSection.cpp"/>
        <source>アップデート</source>
        <translation>更新</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/UpdateSettingsSection.cpp"/>
        <source>アップデートを確認</source>
        <translation>检查更新</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/UpdateSettingsSection.cpp"/>
        <source>最終チェック</source>
        <translation>上次检查</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/UpdateSettingsSection.cpp"/>
        <source>現在のバージョン</source>
        <translation>当前版本</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/general/UpdateSettingsSection.cpp"/>
        <source>自動的にアップデートを確認</source>
        <translation>自动检查更新</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/shortcuts/ShortcutSettingsView.cpp"/>
        <source> × 2回</source>
        <translation> × 2次</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/shortcuts/ShortcutSettingsView.cpp"/>
        <source>1. 返信したいメッセージをコピー</source>
        <translation>1. 复制您想回复的消息</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/shortcuts/ShortcutSettingsView.cpp"/>
        <source>3. 返信が自動生成されクリップボードにコピーされます</source>
        <translation>3. 回复自动生成并复制到剪贴板</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/shortcuts/ShortcutSettingsView.cpp"/>
        <source>ダブルタップショートカット</source>
        <translation>双击快捷键</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/shortcuts/ShortcutSettingsView.cpp"/>
        <source>トリガーキー</source>
        <translation>触发键</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/shortcuts/ShortcutSettingsView.cpp"/>
        <source>使い方</source>
        <translation>使用方法</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/shortcuts/ShortcutSettingsView.cpp"/>
        <source>動作イメージ</source>
        <translation>运行示意</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/shortcuts/ShortcutSettingsView.cpp"/>
        <source>現在のショートカット</source>
        <translation>当前快捷键</translation>
    </message>
    <message>
        <location filename="../src/screens/settings/shortcuts/ShortcutSettingsView.cpp"/>
        <source>選択したキーを素早く2回押すと、クリップボードの内容から返信を自動生成します</source>
        <translation>快速按两次所选键，将自动从剪贴板内容生成回复</translation>
    </message>
    <message>
        <location filename="../src/screens/team/CreateTeamView.cpp"/>
        <source>チームを作成</source>
        <translation>创建团队</translation>
    </message>
    <message>
        <location filename="../src/screens/team/CreateTeamView.cpp"/>
        <source>チーム名</source>
        <translation>团队名称</translation>
    </message>
    <message>
        <location filename="../src/screens/team/CreateTeamView.cpp"/>
        <source>チーム名を入力</source>
        <translation>输入团队名称</translation>
    </message>
    <message>
        <location filename="../src/screens/team/DissolveTeamView.cpp"/>
        <source>この操作は取り消せません。
全メンバーに解散通知メールが送信されます。</source>
        <translation>此操作无法撤销。
将向所有成员发送解散通知邮件。</translation>
    </message>
    <message>
        <location filename="../src/screens/team/DissolveTeamView.cpp"/>
        <source>チームを解散</source>
        <translation>解散团队</translation>
    </message>
    <message>
        <location filename="../src/screens/team/DissolveTeamView.cpp"/>
        <source>チームを解散しました</source>
        <translation>团队已解散</translation>
    </message>
    <message>
        <location filename="../src/screens/team/DissolveTeamView.cpp"/>
        <source>チームを解散しました。解散通知メールが全メンバーに送信されたかどうかは確認できませんでした。</source>
        <translation>团队已解散。无法确认是否已向所有成员发送解散通知邮件。</translation>
    </message>
    <message>
        <location filename="../src/screens/team/DissolveTeamView.cpp"/>
        <source>チームを解散しますか？</source>
        <translation>要解散团队吗？</translation>
    </message>
    <message>
        <location filename="../src/screens/team/DissolveTeamView.cpp"/>
        <source>チームを解散すると、全メンバーに解散通知メールが送信されます。</source>
        <translation>解散团队后，将向所有成员发送解散通知邮件。</translation>
    </message>
    <message>
        <location filename="../src/screens/team/DissolveTeamView.cpp"/>
        <source>全メンバーに解散通知メールを送信しました。</source>
        <translation>已向所有成员发送解散通知邮件。</translation>
    </message>
    <message>
        <location filename="../src/screens/team/DissolveTeamView.cpp"/>
        <source>次のメンバーには解散通知メールを送信できませんでした:
</source>
        <translation>未能向以下成员发送解散通知邮件:
</translation>
    </message>
    <message>
        <location filename="../src/screens/team/DissolveTeamView.cpp"/>
        <source>解散する</source>
        <translation>解散</translation>
    </message>
    <message>
        <location filename="../src/screens/team/InvitationRow.cpp"/>
        <source>この招待は期限切れです。管理者に新しい招待を依頼してください。</source>
        <translation>此邀请已过期。请向团队管理员索取新的邀请。</translation>
    </message>
    <message>
        <location filename="../src/screens/team/InvitationRow.cpp"/>
        <source>チームID: </source>
        <translation>团队 ID: </translation>
    </message>
    <message>
        <location filename="../src/screens/team/InvitationRow.cpp"/>
        <source>承諾</source>
        <translation>接受</translation>
    </message>
    <message>
        <location filename="../src/screens/team/InvitationRow.cpp"/>
        <source>辞退</source>
        <translation>拒绝</translation>
    </message>
    <message>
        <location filename="../src/screens/team/LeaveTeamView.cpp"/>
        <source>チームを退出</source>
        <translation>退出团队</translation>
    </message>
    <message>
        <location filename="../src/screens/team/LeaveTeamView.cpp"/>
        <source>本当にチームを退出しますか？</source>
        <translation>您确定要退出团队吗？</translation>
    </message>
    <message>
        <location filename="../src/screens/team/MemberRow.cpp"/>
        <source>あなた</source>
        <translation>您</translation>
    </message>
    <message>
        <location filename="../src/screens/team/MemberRow.cpp"/>
        <source>メンバーに降格</source>
        <translation>降级为成员</translation>
    </message>
    <message>
        <location filename="../src/screens/team/MemberRow.cpp"/>
        <source>メンバーの操作</source>
        <translation>成员操作</translation>
    </message>
    <message>
        <location filename="../src/screens/team/MemberRow.cpp"/>
        <source>メンバーを削除</source>
        <translation>移除成员</translation>
    </message>
    <message>
        <location filename="../src/screens/team/MemberRow.cpp"/>
        <source>管理者に昇格</source>
        <translation>升级为管理员</translation>
    </message>
    <message>
        <location filename="../src/screens/team/MemberRow.cpp"/>
        <source>読み込み中...</source>
        <translation>加载中...</translation>
    </message>
    <message>
        <location filename="../src/screens/team/NoTeamView.cpp"/>
        <source>チームに所属していません。新しいチームを作成するか、招待を待ってください。</source>
        <translation>您不在团队中。创建新团队或等待邀请。</translation>
    </message>
    <message>
        <location filename="../src/screens/team/PendingInvitationsView.cpp"/>
        <source>受信した招待</source>
        <translation>待处理邀请</translation>
    </message>
    <message>
        <location filename="../src/screens/team/RankingRow.cpp"/>
        <source>回</source>
        <translation>次</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamConfirmation.cpp"/>
        <source>キャンセル</source>
        <translation>取消</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamCustomPromptView.cpp"/>
        <source>(プロンプトなし)</source>
        <translation>(无提示)</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamCustomPromptView.cpp"/>
        <source>この内容を読み込む</source>
        <translation>载入此提示</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamCustomPromptView.cpp"/>
        <source>ほかの管理者がチームのプロンプトを変更しました。入力中の内容は残してあります。保存すると、次の内容が置き換えられます:</source>
        <translation>另一位管理员更改了团队提示。您输入的内容已保留;保存将替换以下内容:</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamCustomPromptView.cpp"/>
        <source>チームカスタムプロンプト</source>
        <translation>团队自定义提示</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamCustomPromptView.cpp"/>
        <source>チーム全体で共有されるプロンプトです。管理者のみ編集可能です。</source>
        <translation>整个团队共享的提示。只有管理员可以编辑。</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamCustomPromptView.cpp"/>
        <source>保存</source>
        <translation>保存</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamInfoView.cpp"/>
        <source>あなたの役割</source>
        <translation>您的角色</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamInfoView.cpp"/>
        <source>チーム名</source>
        <comment>caption</comment>
        <translation>团队名称</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamInfoView.cpp"/>
        <source>チーム名を変更</source>
        <translation>重命名团队</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamInfoView.cpp"/>
        <source>チーム情報</source>
        <translation>团队信息</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamInfoView.cpp"/>
        <source>メンバー</source>
        <comment>heading</comment>
        <translation>成员</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamInviteView.cpp"/>
        <source>メンバーを招待</source>
        <translation>邀请成员</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamInviteView.cpp"/>
        <source>メールアドレスを入力</source>
        <translation>输入电子邮件地址</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamInviteView.cpp"/>
        <source>役割:</source>
        <translation>角色：</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamInviteView.cpp"/>
        <source>招待するメールアドレス</source>
        <translation>要邀请的电子邮件地址</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamInviteView.cpp"/>
        <source>招待を送信</source>
        <translation>发送邀请</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamInviteView.cpp"/>
        <source>招待を送信しました</source>
        <translation>邀请已发送</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamInviteView.cpp"/>
        <source>招待メールを送信しました。招待されたユーザーがアプリにログインすると、招待が表示されます。</source>
        <translation>邀请邮件已发送。被邀请用户登录应用后会看到邀请。</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamInviteView.cpp"/>
        <source>💡 管理者はメンバーの招待・削除、チーム設定の変更ができます</source>
        <translation>💡 管理员可以邀请和移除成员，并更改团队设置</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamLogoFile.cpp"/>
        <source>ファイルの読み込みに失敗しました</source>
        <translation>读取文件失败</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamLogoFile.cpp"/>
        <source>画像のサイズが大きすぎます（8000×8000 ピクセルまで）</source>
        <translation>图片尺寸过大（最大8000×8000像素）</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamLogoFile.cpp"/>
        <source>画像の変換に失敗しました</source>
        <translation>图片转换失败</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamLogoFile.cpp"/>
        <source>画像ファイルが大きすぎます（20 MB まで）</source>
        <translation>图片文件过大（最大20 MB）</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamLogoFile.cpp"/>
        <source>画像ファイルを読み込めませんでした</source>
        <translation>无法读取图片文件</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamLogoView.cpp"/>
        <source>チームロゴ</source>
        <translation>团队标志</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamLogoView.cpp"/>
        <source>チームロゴを削除します。この操作は取り消せません。</source>
        <translation>将删除团队标志。此操作无法撤销。</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamLogoView.cpp"/>
        <source>ロゴの変更は管理者のみ可能です</source>
        <translation>仅管理员可以更改标志</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamLogoView.cpp"/>
        <source>ロゴを削除しますか？</source>
        <translation>删除标志？</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamLogoView.cpp"/>
        <source>ロゴを変更</source>
        <translation>更改标志</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamLogoView.cpp"/>
        <source>ロゴを設定</source>
        <translation>设置标志</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamLogoView.cpp"/>
        <source>ロゴ画像を選択</source>
        <translation>选择标志图片</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamLogoView.cpp"/>
        <source>削除</source>
        <translation>删除</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamLogoView.cpp"/>
        <source>推奨: 正方形の画像（256×256px以上）</source>
        <translation>建议：正方形图片（256×256像素以上）</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamLogoView.cpp"/>
        <source>画像</source>
        <translation>图片</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamStatusScreens.cpp"/>
        <source>チーム機能を使用するにはログインしてください</source>
        <translation>请登录以使用团队功能</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamUsageStats.cpp"/>
        <source>/%1人</source>
        <translation>/%1人</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamUsageStats.cpp"/>
        <source>アクティブ</source>
        <translation>活跃</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamUsageStats.cpp"/>
        <source>合計利用回数</source>
        <translation>总使用次数</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamUsageStats.cpp"/>
        <source>回/人</source>
        <translation>次/人</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamUsageStats.cpp"/>
        <source>平均利用回数</source>
        <translation>平均使用次数</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamUsageStats.cpp"/>
        <source>最多利用</source>
        <translation>最多使用</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamUsageStatsView.cpp"/>
        <source>メンバーがいません</source>
        <translation>没有成员</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamUsageStatsView.cpp"/>
        <source>メンバー別利用回数</source>
        <translation>各成员使用次数</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamUsageStatsView.cpp"/>
        <source>利用ランキング</source>
        <translation>使用排行</translation>
    </message>
    <message>
        <location filename="../src/screens/team/TeamUsageStatsView.cpp"/>
        <source>利用統計</source>
        <translation>使用统计</translation>
    </message>
    <message>
        <location filename="../src/screens/team/UsageChart.cpp"/>
        <source>利用回数</source>
        <translation>使用次数</translation>
    </message>
    <message>
        <location filename="../src/services/AuthService.cpp"/>
        <source>このアカウントは無効化されています</source>
        <translation>此账户已被停用</translation>
    </message>
    <message>
        <location filename="../src/services/AuthService.cpp"/>
        <source>このメールアドレスは既に使用されています</source>
        <translation>此邮箱地址已被使用</translation>
    </message>
    <message>
        <location filename="../src/services/AuthService.cpp"/>
        <source>このメールアドレスは登録されていません</source>
        <translation>此邮箱地址尚未注册</translation>
    </message>
    <message>
        <location filename="../src/services/AuthService.cpp"/>
        <source>しばらく時間をおいてから再度お試しください</source>
        <translation>请稍后再试</translation>
    </message>
    <message>
        <location filename="../src/services/AuthService.cpp"/>
        <source>エラーが発生しました: </source>
        <translation>发生错误：</translation>
    </message>
    <message>
        <location filename="../src/services/AuthService.cpp"/>
        <source>ネットワーク接続を確認してください</source>
        <translation>请检查网络连接</translation>
    </message>
    <message>
        <location filename="../src/services/AuthService.cpp"/>
        <source>サーバーの証明書が信頼されていません。管理者に確認してください</source>
        <translation>服务器的证书不受信任。请联系管理员。</translation>
    </message>
    <message>
        <location filename="../src/services/AuthService.cpp"/>
        <source>パスワードが間違っています</source>
        <translation>密码错误</translation>
    </message>
    <message>
        <location filename="../src/services/AuthService.cpp"/>
        <source>パスワードは6文字以上で入力してください</source>
        <translation>请输入至少6个字符的密码</translation>
    </message>
    <message>
        <location filename="../src/services/AuthService.cpp"/>
        <source>メールアドレスの形式が正しくありません</source>
        <translation>邮箱地址格式不正确</translation>
    </message>
    <message>
        <location filename="../src/services/AuthService.cpp"/>
        <source>ログアウト</source>
        <translation>退出登录</translation>
    </message>
    <message>
        <location filename="../src/services/AuthService.cpp"/>
        <source>ログアウトに失敗しました</source>
        <translation>退出登录失败</translation>
    </message>
    <message>
        <location filename="../src/services/FeedbackService.cpp"/>
        <source>ログインが必要です</source>
        <translation>需要登录</translation>
    </message>
    <message>
        <location filename="../src/services/FeedbackService.cpp"/>
        <source>内容は%1文字以内で入力してください</source>
        <translation>内容请控制在%1个字符以内</translation>
    </message>
    <message>
        <location filename="../src/services/FeedbackService.cpp"/>
        <source>内容を入力してください</source>
        <translation>请输入内容</translation>
    </message>
    <message>
        <location filename="../src/services/FeedbackService.cpp"/>
        <source>送信に失敗しました。しばらく経ってから再度お試しください。</source>
        <translation>发送失败。请稍后再试。</translation>
    </message>
    <message>
        <location filename="../src/services/InvitationError.cpp"/>
        <source>%1は既にチームのメンバーです</source>
        <translation>%1 已是团队成员</translation>
    </message>
    <message>
        <location filename="../src/services/InvitationError.cpp"/>
        <source>この招待は期限切れです</source>
        <translation>此邀请已过期</translation>
    </message>
    <message>
        <location filename="../src/services/InvitationError.cpp"/>
        <source>メールアドレスの確認が済んでいません。確認メールを送信しましたので、メール内のリンクを開いてから、もう一度お試しください。</source>
        <translation>您的邮箱地址尚未确认。我们已向您发送确认邮件，请打开邮件中的链接后再试一次。</translation>
    </message>
    <message>
        <location filename="../src/services/InvitationError.cpp"/>
        <source>ユーザーデータがありません</source>
        <translation>没有用户数据</translation>
    </message>
    <message>
        <location filename="../src/services/InvitationError.cpp"/>
        <source>既にこのチームのメンバーです。</source>
        <translation>您已是该团队的成员。</translation>
    </message>
    <message>
        <location filename="../src/services/InvitationError.cpp"/>
        <source>既に招待済みです</source>
        <translation>已邀请</translation>
    </message>
    <message>
        <location filename="../src/services/InvitationError.cpp"/>
        <source>現在別のチームに所属しています。退出してから再度お試しください。</source>
        <translation>您目前属于另一个团队。请退出后再试。</translation>
    </message>
    <message>
        <location filename="../src/services/InvitationError.cpp"/>
        <source>管理者権限が必要です</source>
        <translation>需要管理员权限</translation>
    </message>
    <message>
        <location filename="../src/services/InvitationError.cpp"/>
        <source>自分自身を招待することはできません</source>
        <translation>不能邀请自己</translation>
    </message>
    <message>
        <location filename="../src/services/ServiceErrorText.cpp"/>
        <source>この操作を行う権限がありません</source>
        <translation>您没有执行此操作的权限</translation>
    </message>
    <message>
        <location filename="../src/services/ServiceErrorText.cpp"/>
        <source>エラーが発生しました。しばらくしてから再度お試しください。</source>
        <translation>发生错误。请稍后再试。</translation>
    </message>
    <message>
        <location filename="../src/services/ServiceErrorText.cpp"/>
        <source>サーバーに接続できません。しばらくしてから再度お試しください。</source>
        <translation>无法连接服务器。请稍后再试。</translation>
    </message>
    <message>
        <location filename="../src/services/ServiceErrorText.cpp"/>
        <source>一定時間内に送信できる上限に達しました。しばらくしてから再度お試しください。</source>
        <translation>已达到一段时间内的发送上限。请稍后再试。</translation>
    </message>
    <message>
        <location filename="../src/services/ServiceErrorText.cpp"/>
        <source>対象のデータが見つかりません</source>
        <translation>未找到相关数据</translation>
    </message>
    <message>
        <location filename="../src/services/StripeServiceError.cpp"/>
        <source>サーバーからの応答が不正です</source>
        <translation>服务器响应无效</translation>
    </message>
    <message>
        <location filename="../src/services/TeamError.cpp"/>
        <source>チームに所属していません</source>
        <translation>您不属于任何团队</translation>
    </message>
    <message>
        <location filename="../src/services/TeamError.cpp"/>
        <source>チームを解散できるのはチームを作成した管理者のみです</source>
        <translation>只有创建团队的管理员才能解散团队</translation>
    </message>
    <message>
        <location filename="../src/services/TeamError.cpp"/>
        <source>チーム名を入力してください</source>
        <translation>请输入团队名称</translation>
    </message>
    <message>
        <location filename="../src/services/TeamError.cpp"/>
        <source>対象のユーザーは管理者ではありません</source>
        <translation>该用户不是管理员</translation>
    </message>
    <message>
        <location filename="../src/services/TeamError.cpp"/>
        <source>既にチームに所属しています。現在のチームを退出してから作成してください。</source>
        <translation>您已属于一个团队。请先退出当前团队再创建。</translation>
    </message>
    <message>
        <location filename="../src/services/TeamError.cpp"/>
        <source>最後の管理者は退出できません。他のメンバーを管理者に昇格させてください。</source>
        <translation>最后一位管理员不能退出。请先将其他成员升级为管理员。</translation>
    </message>
    <message>
        <location filename="../src/services/TeamError.cpp"/>
        <source>最後の管理者は降格できません。チームには最低1人の管理者が必要です。</source>
        <translation>不能降级最后一位管理员。团队至少需要一位管理员。</translation>
    </message>
    <message>
        <location filename="../src/services/TeamError.cpp"/>
        <source>自分自身を削除することはできません。「チームを退出」を使用してください。</source>
        <translation>不能移除自己。请使用“退出团队”。</translation>
    </message>
    <message>
        <location filename="../src/services/UserServiceError.cpp"/>
        <source>更新に失敗しました</source>
        <translation>更新失败</translation>
    </message>
    <message>
        <location filename="../src/ui/tone/ToneSelectionPopup.cpp"/>
        <source>Escでキャンセル</source>
        <translation>按Esc取消</translation>
    </message>
    <message>
        <location filename="../src/ui/tone/ToneSelectionPopup.cpp"/>
        <source>トーンを選択</source>
        <translation>选择语气</translation>
    </message>
    <message>
        <location filename="../src/ui/update/SparkleUpdaterPresenter.cpp"/>
        <source>Quibly %1 が公開されています (現在のバージョン: %2)。</source>
        <translation>Quibly %1 已发布（当前版本：%2）。</translation>
    </message>
    <message>
        <location filename="../src/ui/update/SparkleUpdaterPresenter.cpp"/>
        <source>Quibly %1 は最新バージョンです。</source>
        <translation>Quibly %1 是最新版本。</translation>
    </message>
    <message>
        <location filename="../src/ui/update/SparkleUpdaterPresenter.cpp"/>
        <source>アップデートを確認できませんでした</source>
        <translation>无法检查更新</translation>
    </message>
    <message>
        <location filename="../src/ui/update/SparkleUpdaterPresenter.cpp"/>
        <source>ダウンロードページを開く</source>
        <translation>打开下载页面</translation>
    </message>
    <message>
        <location filename="../src/ui/update/SparkleUpdaterPresenter.cpp"/>
        <source>後で</source>
        <translation>稍后</translation>
    </message>
    <message>
        <location filename="../src/ui/update/SparkleUpdaterPresenter.cpp"/>
        <source>新しいバージョンがあります</source>
        <translation>有新版本可用</translation>
    </message>
    <message>
        <location filename="../src/ui/update/SparkleUpdaterPresenter.cpp"/>
        <source>最新の状態です</source>
        <translation>已是最新版本</translation>
    </message>
</context>
</TS>
